#include "win/decoder/video_decoder.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "quillmarsh/platform/simulated_video_encoder.hpp"

namespace quillmarsh::viewer::decoder {
namespace {

namespace dt = platform::decoder_transform;

// A decoder transform that follows a script: input answers, output answers, the output type list.
class ScriptedTransform final : public dt::Transform {
public:
    struct Output {
        dt::Status status;
        std::optional<std::int64_t> time;
    };
    std::deque<dt::Status> inputs;
    std::deque<Output> outputs;
    std::vector<dt::MediaType> types;
    std::int64_t* last_input_time = nullptr;

    bool aware = false;
    bool d3d11_aware() const override { return aware; }
    Result<void> set_d3d_manager(platform::d3d11::DevicePtr) override { return {}; }
    Result<void> process_message(dt::Message) override { return {}; }
    Result<void> set_input_type(const dt::MediaType&) override { return {}; }
    std::optional<dt::MediaType> output_available_type(std::uint32_t index) override {
        if (index >= types.size()) return std::nullopt;
        return types[index];
    }
    Result<void> set_output_type(const dt::MediaType&) override { return {}; }
    dt::OutputStreamInfo output_stream_info() override { return {true, true, 0, 0}; }
    Result<dt::Status> process_input(dt::Sample) override {
        if (inputs.empty()) return dt::Status::Ok;
        const auto s = inputs.front();
        inputs.pop_front();
        return s;
    }
    Result<dt::Status> process_output(dt::Sample& sample) override {
        if (outputs.empty()) return dt::Status::NeedMoreInput;
        const Output o = outputs.front();
        outputs.pop_front();
        if (o.status == dt::Status::Ok) {
            sample.buffer.assign(64 * 16 * 3 / 2, 1);
            sample.time = o.time;
        }
        return o.status;
    }
};

dt::MediaType nv12(std::uint32_t width, std::uint32_t height, std::optional<dt::VideoArea> aperture = {},
                   std::optional<std::uint32_t> matrix = {}) {
    dt::MediaType t;
    t.frame_size = std::uint64_t{width} << 32 | height;
    t.minimum_display_aperture = aperture;
    t.yuv_matrix = matrix;
    return t;
}

TEST(VideoDecoder, NotAcceptingDrainsRetriesAndHandsOnOnlyTheNewest) {
    auto script = std::make_unique<ScriptedTransform>();
    auto* s = script.get();
    s->types = {nv12(64, 16)};
    auto decoder = VideoDecoder::create_with(std::move(script), false);
    ASSERT_TRUE(decoder) << decoder.error().chain_text();
    auto first = decoder->decode(std::vector<std::uint8_t>{0, 0, 1, 0x65}, true, 3000);
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->picture);
    s->inputs = {dt::Status::NotAccepting, dt::Status::Ok};
    s->outputs = {{dt::Status::Ok, 1}, {dt::Status::NeedMoreInput, {}}, {dt::Status::Ok, 2}};
    auto second = decoder->decode(std::vector<std::uint8_t>{0, 0, 1, 0x41}, false, 4500);
    ASSERT_TRUE(second) << second.error().chain_text();
    ASSERT_TRUE(second->picture);
    EXPECT_EQ(second->picture->rtp_timestamp, 4500u);
    EXPECT_EQ(second->released, 1u);
    EXPECT_EQ(decoder->times().pending(), 0u);
}

TEST(VideoDecoder, The65thInputWithoutOutputFails) {
    auto script = std::make_unique<ScriptedTransform>();
    script->types = {nv12(64, 16)};
    auto decoder = VideoDecoder::create_with(std::move(script), false);
    ASSERT_TRUE(decoder);
    const std::vector<std::uint8_t> unit = {0, 0, 1, 0x41};
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(decoder->decode(unit, false, 0));
    auto over = decoder->decode(unit, false, 0);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().message(), "decoder retained too many input timestamps without output");
}

struct TypeCase {
    const char* name;
    std::vector<dt::MediaType> types;
    const char* error;
    std::uint32_t width, height, coded_height;
    std::uint8_t matrix;
    friend void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.name; }
};

class OutputTypeTable : public ::testing::TestWithParam<TypeCase> {};

TEST_P(OutputTypeTable, SetsSizeAndColour) {
    const auto& c = GetParam();
    auto script = std::make_unique<ScriptedTransform>();
    script->types = c.types;
    auto decoder = VideoDecoder::create_with(std::move(script), false);
    if (c.error) {
        ASSERT_FALSE(decoder);
        EXPECT_EQ(decoder.error().message(), c.error);
        return;
    }
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->width(), c.width);
    EXPECT_EQ(decoder->height(), c.height);
    EXPECT_EQ(decoder->coded_height(), c.coded_height);
    EXPECT_EQ(decoder->matrix(), c.matrix);
}

dt::MediaType i420() {
    dt::MediaType t = nv12(64, 16);
    t.subtype = dt::Subtype::I420;
    return t;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OutputTypeTable,
    ::testing::Values(TypeCase{"no_nv12", {i420()}, "decoder offers no NV12 output", 0, 0, 0, 0},
                      TypeCase{"aperture_1080_of_1088", {i420(), nv12(1920, 1088, dt::VideoArea{1920, 1080})}, nullptr, 1920, 1080, 1088, 1},
                      TypeCase{"no_matrix_720_rows", {nv12(1280, 720)}, nullptr, 1280, 720, 720, 1},
                      TypeCase{"no_matrix_719_rows", {nv12(1280, 719)}, nullptr, 1280, 719, 719, 0},
                      TypeCase{"bt601_at_1080", {nv12(1920, 1080, {}, dt::kMatrixBt601)}, nullptr, 1920, 1080, 1080, 0},
                      TypeCase{"bt709_small", {nv12(320, 240, {}, dt::kMatrixBt709)}, nullptr, 320, 240, 240, 1}),
    [](const auto& info) { return info.param.name; });

std::vector<std::uint8_t> gradient(std::uint32_t w, std::uint32_t h, int frame) {
    std::vector<std::uint8_t> out(std::size_t{w} * h * 3 / 2, 128);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) out[y * w + x] = static_cast<std::uint8_t>(40 + (x + y + frame) % 160);
    }
    return out;
}

// x264 or x265 pictures of two sizes through the libavcodec-backed transform: every picture comes out at
// its size, close to its source.
void decode_with_size_change(bool h265) {
    auto decoder = VideoDecoder::create(h265);
    ASSERT_TRUE(decoder) << decoder.error().chain_text();
    std::uint32_t rtp = 0;
    std::size_t pictures = 0;
    for (auto [w, h] : {std::pair{320u, 192u}, std::pair{160u, 96u}}) {
        auto encoder = h265 ? platform::simulated::make_x265(w, h, 60, 800) : platform::simulated::make_x264(w, h, 60, 800);
        for (int frame = 0; frame < 4; ++frame, rtp += 1500) {
            const auto source = gradient(w, h, frame);
            const auto encoded = encoder->encode_planes(source.data(), w, frame == 0, frame);
            if (encoded.bytes.empty()) continue;
            auto out = decoder->decode(encoded.bytes, encoded.idr, rtp);
            ASSERT_TRUE(out) << out.error().chain_text();
            if (!out->picture) continue;
            ++pictures;
            EXPECT_EQ(out->picture->width, w);
            EXPECT_EQ(out->picture->height, h);
            EXPECT_EQ(out->picture->rtp_timestamp, rtp);
            const auto& got = out->picture->nv12;
            ASSERT_EQ(got.size(), source.size());
            long diff = 0;
            for (std::size_t i = 0; i < std::size_t{w} * h; ++i) diff += std::abs(int(got[i]) - int(source[i]));
            EXPECT_LT(diff / long(w * h), 6) << "luma far from the source";
        }
    }
    EXPECT_GE(pictures, 6u);
}

TEST(VideoDecoder, ADeviceNeedsADecoderWithD3D11Support) {
    auto device = platform::d3d11::create_device();
    ASSERT_TRUE(device);
    for (bool aware : {false, true}) {
        auto script = std::make_unique<ScriptedTransform>();
        script->aware = aware;
        script->types = {nv12(64, 16)};
        auto with_device = VideoDecoder::create_with(std::move(script), false, device->device);
        EXPECT_EQ(with_device.has_value(), aware);
        if (aware) {
            EXPECT_TRUE(with_device->gpu_output());
        } else {
            EXPECT_EQ(with_device.error().message(), "decoder has no D3D11 support");
        }
    }
    auto script = std::make_unique<ScriptedTransform>();
    script->types = {nv12(64, 16)};
    EXPECT_TRUE(VideoDecoder::create_with(std::move(script), false));
}

TEST(VideoDecoder, AGpuDecoderHandsOnTexturesOnItsDevice) {
    auto device = platform::d3d11::create_device();
    ASSERT_TRUE(device);
    auto decoder = VideoDecoder::create(false, device->device);
    ASSERT_TRUE(decoder) << decoder.error().chain_text();
    auto encoder = platform::simulated::make_x264(320, 180, 60, 800);
    const auto source = gradient(320, 180, 0);
    const auto encoded = encoder->encode_planes(source.data(), 320, true, 0);
    auto out = decoder->decode(encoded.bytes, true, 1500);
    ASSERT_TRUE(out) << out.error().chain_text();
    ASSERT_TRUE(out->picture);
    const auto& texture = out->picture->texture;
    ASSERT_TRUE(texture);
    EXPECT_TRUE(out->picture->nv12.empty());
    EXPECT_EQ(texture->desc().format, platform::d3d11::Format::NV12);
    EXPECT_EQ(texture->desc().height, 192u);  // coded rows
    EXPECT_EQ(out->picture->height, 180u);
    EXPECT_NEAR(texture->pixels()[texture->row_pitch() * 10 + 10], source[320 * 10 + 10], 6);
}

TEST(VideoDecoder, DecodesH264AcrossASizeChange) { decode_with_size_change(false); }
TEST(VideoDecoder, DecodesH265AcrossASizeChange) { decode_with_size_change(true); }

}  // namespace
}  // namespace quillmarsh::viewer::decoder
