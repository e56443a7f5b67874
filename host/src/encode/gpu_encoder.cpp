#include "encode/gpu_encoder.hpp"

#include <chrono>
#include <cstring>
#include <limits>

#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::host::encode {

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kMaxBitstream = 64ull * 1024 * 1024;

bool is_annex_b(const std::vector<std::uint8_t>& d) {
    if (d.size() >= 4 && d[0] == 0 && d[1] == 0 && d[2] == 0 && d[3] == 1) return true;
    return d.size() >= 3 && d[0] == 0 && d[1] == 0 && d[2] == 1;
}

bool stalled(runtime::Instant encode_started) { return runtime::now() - encode_started >= 1s; }

}  // namespace

Error gpu_backend_error(const GpuEncoderBackend& backend) {
    const char* text = backend.last_error();
    return Error(fmt::format("{}: {}", backend.name, cli::lossy_utf8(text != nullptr ? text : "")));
}

Result<std::unique_ptr<GpuEncoder>> GpuEncoder::create(const GpuEncoderBackend& backend, EncoderConfig config,
                                                       capture::d3d11::DevicePair gpu, bool is_hevc) {
    void* session = backend.create(gpu.device.get(), config.width, config.height, config.fps, config.bitrate_kbps);
    if (session == nullptr) return fail(gpu_backend_error(backend));
    return std::unique_ptr<GpuEncoder>(new GpuEncoder(backend, session, config, std::move(gpu), is_hevc));
}

GpuEncoder::GpuEncoder(const GpuEncoderBackend& backend, void* session, EncoderConfig config,
                       capture::d3d11::DevicePair gpu, bool is_hevc)
    : session_(session), backend_(backend), gpu_(std::move(gpu)), config_(config), is_hevc_(is_hevc) {}

GpuEncoder::~GpuEncoder() { backend_.destroy(session_); }

Error GpuEncoder::backend_error() const { return gpu_backend_error(backend_); }

Result<std::optional<EncoderOutput>> GpuEncoder::read_output() {
    const std::uint8_t* data = nullptr;
    std::uint64_t size = 0, timestamp = 0;
    int keyframe = 0;
    const int status = backend_.read_output(session_, &data, &size, &timestamp, &keyframe);
    if (status == 1) return std::nullopt;
    if (status != 0) return fail(backend_error());
    if (data == nullptr || size < 1 || size > kMaxBitstream) return fail("invalid GPU bitstream buffer");
    const auto stamp = static_cast<std::int64_t>(timestamp);
    auto input = take_pending_input(pending_, stamp);
    if (!input) return fail("GPU output timestamp does not match an input");
    std::erase_if(in_flight_, [&](const InFlightTexture& t) { return t.timestamp == stamp; });
    std::vector<std::uint8_t> bytes(data, data + size);
    if (!is_annex_b(bytes)) return fail(fmt::format("GPU output is not Annex B {}", is_hevc_ ? "H.265" : "H.264"));
    return EncoderOutput{.data = std::move(bytes),
                         .captured_at = input->captured_at,
                         .encode_started = input->encode_started,
                         .keyframe = keyframe != 0};
}

Result<void> GpuEncoder::submit(const capture::CapturedPicture& picture, runtime::Instant encode_started) {
    const auto* gpu_picture = std::get_if<capture::GpuPicturePtr>(&picture.data);
    if (gpu_picture == nullptr) return fail("native GPU encoder requires GPU capture frames");
    const capture::d3d11::TextureDesc& desc = (*gpu_picture)->desc;
    if (!converter_ || converter_->input_width() != desc.width || converter_->input_height() != desc.height) {
        auto converter = capture::create_video_processor(gpu_, desc.width, desc.height, config_.width, config_.height,
                                                         config_.fps);
        if (!converter) return fail(std::move(converter.error()));
        converter_ = std::move(*converter);
    }
    auto nv12 = converter_->convert_to_nv12(*(*gpu_picture)->texture);
    if (!nv12) return fail(std::move(nv12.error()));

    const std::int64_t timestamp = clock_.stamp(picture.captured_at);
    pending_.push_back({picture.captured_at, timestamp, encode_started});
    const std::uint64_t duration = 10'000'000 / std::max(config_.fps, 1u);
    const int status = backend_.submit_frame(session_, (*nv12)->header(), static_cast<std::uint64_t>(timestamp),
                                             duration, keyframe_wanted_ ? 1 : 0);
    if (status == 0) {
        in_flight_.push_back({std::move(*nv12), timestamp, encode_started});
        keyframe_wanted_ = false;
        return {};
    }
    take_pending_input(pending_, timestamp);
    if (status == 1) return {};
    return fail(backend_error());
}

Result<std::optional<EncoderOutput>> GpuEncoder::encode_frame(const capture::CapturedPicture& picture,
                                                              bool force_keyframe) {
    keyframe_wanted_ = keyframe_wanted_ || force_keyframe;
    auto early = read_output();
    if (!early) return early;
    if (!in_flight_.empty() && stalled(in_flight_.front().encode_started)) {
        return fail("GPU encoder stopped producing frames");
    }
    if (pending_.size() < 2) {
        if (auto submitted = submit(picture, runtime::now()); !submitted) return fail(std::move(submitted.error()));
    }
    if (*early) return early;
    const runtime::Instant deadline = runtime::now() + 12ms;
    for (;;) {
        auto output = read_output();
        if (!output || *output) return output;
        if (runtime::now() >= deadline) return std::nullopt;
        pause_for(1ms);
    }
}

Result<std::optional<EncoderOutput>> GpuEncoder::drain() {
    auto output = read_output();
    if (!output) return output;
    if (!pending_.empty() && runtime::now() - pending_.front().encode_started > 1s) {
        return fail("GPU encoder stopped producing frames");
    }
    return output;
}

Result<void> GpuEncoder::set_bitrate(std::uint32_t bitrate_kbps) {
    if (backend_.set_bitrate(session_, bitrate_kbps) != 0) return fail(backend_error());
    config_.bitrate_kbps = bitrate_kbps;
    return {};
}

}  // namespace quillmarsh::host::encode
