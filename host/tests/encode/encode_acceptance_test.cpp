// Every encoder's output decodes with libavcodec back to the pictures it was given.

#include <map>
#include <thread>

#include <gtest/gtest.h>

#include "encode/bgrx_to_yuv.hpp"
#include "encode/gpu_encoder.hpp"
#include "encode/media_foundation_encoder.hpp"
#include "encode/openh264_encoder.hpp"
#include "encode/support/av_decoder.hpp"
#include "encode/support/encode_fixtures.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::encode {
namespace {

using testing::Codec;

struct Source {
    std::uint32_t width, height, fps, frames;
    std::vector<std::uint32_t> forced;  // picture numbers that ask for a keyframe
};

// The luma the encoder was given: the software path's I420, or the capture converter's NV12.
using LumaOf = std::function<std::vector<std::uint8_t>(const std::vector<std::uint8_t>& bgrx)>;

void expect_round_trip(VideoEncoder& encoder, Codec codec, const Source& source,
                       const std::function<capture::CapturedPicture(std::vector<std::uint8_t>, runtime::Instant)>& picture,
                       const LumaOf& luma_of) {
    const runtime::Instant t0 = runtime::now();
    const auto interval = std::chrono::microseconds(1'000'000 / source.fps);
    std::map<runtime::Instant, std::pair<std::vector<std::uint8_t>, bool>> given;  // luma, keyframe asked
    std::vector<EncoderOutput> outputs;
    auto keep = [&](Result<std::optional<EncoderOutput>> r) {
        ASSERT_TRUE(r.has_value()) << r.error().chain_text();
        if (*r) outputs.push_back(std::move(**r));
    };
    for (std::uint32_t i = 0; i < source.frames; ++i) {
        auto bgrx = testing::synthetic_bgrx(source.width, source.height, i, source.fps);
        const bool force = std::find(source.forced.begin(), source.forced.end(), i) != source.forced.end();
        const runtime::Instant at = t0 + i * interval;
        given[at] = {luma_of(bgrx), force};
        keep(encoder.encode_frame(picture(std::move(bgrx), at), force));
        // Each picture's output is awaited, so the asynchronous encoders skip none.
        for (int tries = 0; outputs.size() < i + 1 && tries < 20000; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            keep(encoder.drain());
        }
    }
    ASSERT_EQ(outputs.size(), source.frames);

    testing::AvDecoder decoder(codec);
    for (std::size_t n = 0; n < outputs.size(); ++n) {
        const EncoderOutput& out = outputs[n];
        ASSERT_TRUE(given.contains(out.captured_at));
        const auto& [luma, forced] = given[out.captured_at];
        if (n == 0 || forced) {
            EXPECT_TRUE(out.keyframe) << "output " << n;
            EXPECT_TRUE(testing::is_idr(out.data, codec)) << "output " << n;
        }
        auto pictures = decoder.decode(out.data);
        ASSERT_EQ(pictures.size(), 1u) << "output " << n;
        EXPECT_EQ(pictures[0].width, source.width);
        EXPECT_EQ(pictures[0].height, source.height);
        EXPECT_GE(testing::psnr(pictures[0].luma, luma), 30.0) << "output " << n;
    }
}

std::vector<std::uint8_t> i420_luma(const std::vector<std::uint8_t>& bgrx, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> i420(std::size_t(w) * h * 3 / 2);
    bgrx_to_i420(bgrx, w, h, i420);
    i420.resize(std::size_t(w) * h);
    return i420;
}

void expect_openh264_round_trip(const Source& source) {
    {
        auto encoder = create_openh264_encoder({source.width, source.height, source.fps, 20000});
        ASSERT_TRUE(encoder.has_value());
        expect_round_trip(
            **encoder, Codec::H264, source,
            [&](std::vector<std::uint8_t> bgrx, runtime::Instant at) {
                return testing::cpu_picture(std::move(bgrx), source.width, source.height, at);
            },
            [&](const std::vector<std::uint8_t>& bgrx) { return i420_luma(bgrx, source.width, source.height); });
    }
}

// Two seconds at 15 pictures a second.
TEST(EncodeAcceptance, OpenH264RoundTrips720p) { expect_openh264_round_trip({1280, 720, 15, 30, {12, 20}}); }
TEST(EncodeAcceptance, OpenH264RoundTrips1080p) { expect_openh264_round_trip({1920, 1080, 15, 30, {15}}); }

std::vector<std::uint8_t> converter_luma(const capture::d3d11::DevicePair& gpu, const std::vector<std::uint8_t>& bgrx,
                                         std::uint32_t width, std::uint32_t height) {
    auto nv12 = testing::nv12_texture(gpu, bgrx, width, height);
    std::vector<std::uint8_t> luma(std::size_t(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::memcpy(luma.data() + std::size_t(y) * width, nv12->pixels().data() + std::size_t(y) * nv12->row_pitch(),
                    width);
    }
    return luma;
}

struct GpuCase {
    const GpuEncoderBackend* backend;
    std::uint32_t vendor;
    Codec codec;
};

TEST(EncodeAcceptance, GpuBackEndsRoundTripTheSyntheticSourceThroughTheirFakes) {
    // On the virtual clock a slow machine's encoding never looks like a stalled back-end.
    runtime::VirtualClock clock;
    testing::FakeRuntimes fakes;
    const Source source{640, 360, 30, 16, {9}};
    for (GpuCase c : {GpuCase{&quillmarsh_nvenc_h264_backend, 0x10DE, Codec::H264},
                      GpuCase{&quillmarsh_nvenc_h265_backend, 0x10DE, Codec::H265},
                      GpuCase{&quillmarsh_amf_backend, 0x1002, Codec::H264}}) {
        SCOPED_TRACE(c.backend->name);
        auto gpu = testing::test_gpu(c.vendor);
        auto encoder = GpuEncoder::create(*c.backend, {source.width, source.height, source.fps, 8000}, gpu,
                                          c.codec == Codec::H265);
        ASSERT_TRUE(encoder.has_value()) << encoder.error().chain_text();
        expect_round_trip(
            **encoder, c.codec, source,
            [&](std::vector<std::uint8_t> bgrx, runtime::Instant at) {
                return testing::gpu_picture(gpu, bgrx, source.width, source.height, at);
            },
            [&](const std::vector<std::uint8_t>& bgrx) { return converter_luma(gpu, bgrx, source.width, source.height); });
    }
}

TEST(EncodeAcceptance, MediaFoundationRoundTripsTheSyntheticSourceThroughTheX264Transform) {
    runtime::VirtualClock clock;
    const Source source{640, 360, 30, 16, {9}};
    auto gpu = testing::test_gpu(0x8086);
    auto encoder = activate_mft_encoder({source.width, source.height, source.fps, 8000}, gpu,
                                        config::EncoderPreference::Auto);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().chain_text();
    EXPECT_EQ((*encoder)->name(), "Media Foundation (GPU pipeline)");
    expect_round_trip(
        **encoder, Codec::H264, source,
        [&](std::vector<std::uint8_t> bgrx, runtime::Instant at) {
            return testing::gpu_picture(gpu, bgrx, source.width, source.height, at);
        },
        [&](const std::vector<std::uint8_t>& bgrx) { return converter_luma(gpu, bgrx, source.width, source.height); });
}

}  // namespace
}  // namespace quillmarsh::host::encode
