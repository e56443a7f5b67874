#include "encode/media_foundation_encoder.hpp"

#include <chrono>
#include <cstring>

#include "capture/picture_bytes.hpp"
#include "encode/backend_names.hpp"
#include "encode/bgrx_to_yuv.hpp"
#include "encode/media_foundation_log.hpp"

namespace quillmarsh::host::encode {

namespace {

using namespace std::chrono_literals;
using mf::HRESULT;
namespace g = mf::guids;

Error labelled(const char* label, HRESULT hr) {
    return Error(fmt::format("{}: {}", label, mf::system_error(hr).chain_text()));
}

std::int64_t picture_duration(std::uint32_t fps) { return 10'000'000 / std::max(fps, 1u); }

}  // namespace

MediaFoundationEncoder::MediaFoundationEncoder(EncoderConfig config, Parts parts)
    : staging_(std::size_t(config.width) * config.height * 3 / 2, 0),
      parts_(std::move(parts)),
      codec_api_(parts_.transform->codec_api()),
      events_(parts_.transform->event_generator()),
      config_(config) {}

MediaFoundationEncoder::~MediaFoundationEncoder() {
    parts_.transform->ProcessMessage(mf::MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
    parts_.transform->ProcessMessage(mf::MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
}

std::string_view MediaFoundationEncoder::name() const {
    return parts_.gpu ? kMediaFoundationGpuName : kMediaFoundationName;
}

Result<bool> MediaFoundationEncoder::drain_mft_events() {
    bool handled = false;
    for (;;) {
        std::shared_ptr<mf::MediaEvent> event;
        const HRESULT hr = events_->GetEvent(mf::MF_EVENT_FLAG_NO_WAIT, &event);
        if (hr == mf::MF_E_NO_EVENTS_AVAILABLE) return handled;
        if (!mf::succeeded(hr)) return fail(labelled("GetEvent", hr));
        std::uint32_t type = 0;
        if (HRESULT t = event->GetType(&type); !mf::succeeded(t)) return fail(labelled("event type", t));
        handled = true;
        if (type == mf::METransformNeedInput) {
            ++input_requests_;
        } else if (type == mf::METransformHaveOutput) {
            if (auto collected = collect_output(); !collected) return fail(std::move(collected.error()));
        }
    }
}

Result<void> MediaFoundationEncoder::collect_output() {
    mf::OutputStreamInfo info{};
    parts_.transform->GetOutputStreamInfo(parts_.output_stream, &info);
    mf::OutputDataBuffer buffer{parts_.output_stream, nullptr, 0, nullptr};
    if ((info.dwFlags & mf::MFT_OUTPUT_STREAM_PROVIDES_SAMPLES) == 0) {
        std::shared_ptr<mf::MediaBuffer> memory;
        mf::MFCreateMemoryBuffer(std::max<std::uint32_t>(info.cbSize, 1'048'576), &memory);
        mf::MFCreateSample(&buffer.pSample);
        buffer.pSample->AddBuffer(std::move(memory));
    }
    std::uint32_t status = 0;
    const HRESULT hr = parts_.transform->ProcessOutput(0, 1, &buffer, &status);
    buffer.pEvents.reset();
    if (hr == mf::MF_E_TRANSFORM_NEED_MORE_INPUT) return {};
    if (hr == mf::MF_E_TRANSFORM_STREAM_CHANGE) {
        std::shared_ptr<mf::MediaType> type;
        if (mf::succeeded(parts_.transform->GetOutputAvailableType(parts_.output_stream, 0, &type))) {
            parts_.transform->SetOutputType(parts_.output_stream, type.get(), 0);
        }
        return {};
    }
    if (!mf::succeeded(hr)) return fail(labelled("ProcessOutput", hr));
    if (!buffer.pSample) return {};

    std::shared_ptr<mf::MediaBuffer> contiguous;
    if (HRESULT c = buffer.pSample->ConvertToContiguousBuffer(&contiguous); !mf::succeeded(c)) {
        return fail(mf::system_error(c));
    }
    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    if (HRESULT l = contiguous->Lock(&data, nullptr, &length); !mf::succeeded(l)) return fail(mf::system_error(l));
    std::vector<std::uint8_t> bytes(data, data + length);
    contiguous->Unlock();

    std::uint32_t clean = 0;
    const bool keyframe = mf::succeeded(buffer.pSample->GetUINT32(g::MFSampleExtension_CleanPoint, &clean)) && clean != 0;
    std::int64_t time = 0;
    std::optional<PendingInput> input;
    if (mf::succeeded(buffer.pSample->GetSampleTime(&time))) {
        input = take_pending_input(pending_, time);
    } else if (!pending_.empty()) {
        input = pending_.front();
        pending_.pop_front();
    }
    if (!input) return fail("hardware encoder returned an unrecognized frame timestamp");
    outputs_.push_back({std::move(bytes), input->captured_at, input->encode_started, keyframe});
    return {};
}

Result<void> MediaFoundationEncoder::submit_mft_input(runtime::Instant captured_at, runtime::Instant encode_started,
                                                      std::shared_ptr<mf::MediaBuffer> buffer) {
    if (keyframe_requested_ && codec_api_ != nullptr) {
        codec_api_->SetValue(g::CODECAPI_AVEncVideoForceKeyFrame, mf::Variant{mf::VT_UI4, 1, 0});
    }
    std::shared_ptr<mf::Sample> sample;
    mf::MFCreateSample(&sample);
    sample->AddBuffer(std::move(buffer));
    if (pending_.size() >= 2) return fail("hardware encoder input queue is full");
    const std::int64_t timestamp = clock_.stamp(captured_at);
    pending_.push_back({captured_at, timestamp, encode_started});
    sample->SetSampleTime(timestamp);
    sample->SetSampleDuration(picture_duration(config_.fps));
    if (HRESULT hr = parts_.transform->ProcessInput(parts_.input_stream, sample.get(), 0); !mf::succeeded(hr)) {
        take_pending_input(pending_, timestamp);
        return fail(labelled("ProcessInput", hr));
    }
    keyframe_requested_ = false;
    if (input_requests_ > 0) --input_requests_;
    return {};
}

Result<std::shared_ptr<mf::MediaBuffer>> MediaFoundationEncoder::media_buffer(const capture::CapturedPicture& picture) {
    std::shared_ptr<mf::MediaBuffer> buffer;
    const auto* gpu_picture = std::get_if<capture::GpuPicturePtr>(&picture.data);
    if (parts_.gpu && gpu_picture != nullptr) {
        const auto& desc = (*gpu_picture)->desc;
        if (!converter_ || converter_->input_width() != desc.width || converter_->input_height() != desc.height) {
            auto converter = capture::create_video_processor(*parts_.gpu, desc.width, desc.height, config_.width,
                                                             config_.height, config_.fps);
            if (!converter) return fail(std::move(converter.error()));
            converter_ = std::move(*converter);
        }
        auto nv12 = converter_->convert_to_nv12(*(*gpu_picture)->texture);
        if (!nv12) return fail(std::move(nv12.error()));
        if (HRESULT hr = mf::MFCreateDXGISurfaceBuffer(*nv12, 0, false, &buffer); !mf::succeeded(hr)) {
            return fail(mf::system_error(hr));
        }
        return buffer;
    }
    auto pixels = capture::read_texture_to_cpu(picture);
    if (!pixels) return fail(std::move(pixels.error()).context("could not read captured frame"));
    bgrx_to_nv12(**pixels, config_.width, config_.height, staging_);
    const auto size = static_cast<std::uint32_t>(staging_.size());
    if (HRESULT hr = mf::MFCreateMemoryBuffer(size, &buffer); !mf::succeeded(hr)) return fail(mf::system_error(hr));
    std::uint8_t* data = nullptr;
    if (HRESULT hr = buffer->Lock(&data, nullptr, nullptr); !mf::succeeded(hr)) return fail(mf::system_error(hr));
    std::memcpy(data, staging_.data(), size);
    buffer->Unlock();
    buffer->SetCurrentLength(size);
    return buffer;
}

Result<void> MediaFoundationEncoder::check_stall() const {
    if (!pending_.empty() && runtime::now() - pending_.front().encode_started > 1s) {
        return fail("Windows hardware encoder stopped producing frames");
    }
    return {};
}

std::optional<EncoderOutput> MediaFoundationEncoder::take_output() {
    if (outputs_.empty()) return std::nullopt;
    EncoderOutput out = std::move(outputs_.front());
    outputs_.pop_front();
    return out;
}

Result<std::optional<EncoderOutput>> MediaFoundationEncoder::encode_frame(const capture::CapturedPicture& picture,
                                                                          bool force_keyframe) {
    const runtime::Instant start = runtime::now();
    keyframe_requested_ = keyframe_requested_ || force_keyframe;
    if (picture.width != config_.width || picture.height != config_.height) {
        return fail(fmt::format("frame size changed to {}x{}; encoder must be recreated", picture.width, picture.height));
    }
    const auto interval = std::chrono::duration_cast<runtime::Duration>(
        std::chrono::duration<double>(1.0 / std::max(config_.fps, 1u)));
    const runtime::Instant deadline = runtime::now() + interval;
    if (auto drained = drain_mft_events(); !drained) return fail(std::move(drained.error()));
    if (auto stall = check_stall(); !stall) return fail(std::move(stall.error()));
    if (!outputs_.empty()) return take_output();

    bool room = true;
    while (input_requests_ == 0 || pending_.size() >= 2) {
        if (runtime::now() >= deadline) {
            log::debug(kMediaFoundationLog, "encoder not accepting input; dropping frame");
            room = false;
            break;
        }
        pause_for(1ms);
        if (auto drained = drain_mft_events(); !drained) return fail(std::move(drained.error()));
    }
    if (room) {
        auto buffer = media_buffer(picture);
        if (!buffer) return fail(std::move(buffer.error()));
        if (auto submitted = submit_mft_input(picture.captured_at, start, std::move(*buffer)); !submitted) {
            return fail(std::move(submitted.error()));
        }
    }
    for (;;) {
        if (!outputs_.empty()) return take_output();
        if (runtime::now() >= deadline) return std::nullopt;
        auto handled = drain_mft_events();
        if (!handled) return fail(std::move(handled.error()));
        if (!*handled) pause_for(1ms);
    }
}

Result<std::optional<EncoderOutput>> MediaFoundationEncoder::drain() {
    if (auto drained = drain_mft_events(); !drained) return fail(std::move(drained.error()));
    if (auto stall = check_stall(); !stall) return fail(std::move(stall.error()));
    return take_output();
}

Result<void> MediaFoundationEncoder::set_bitrate(std::uint32_t bitrate_kbps) {
    if (codec_api_ == nullptr) {
        config_.bitrate_kbps = bitrate_kbps;
        return {};
    }
    const std::uint64_t bps = std::uint64_t{bitrate_kbps} * 1000;
    const mf::Variant value{mf::VT_UI4, bps > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(bps), 0};
    // The rate shows in config only once the transform runs at it.
    if (HRESULT hr = codec_api_->SetValue(g::CODECAPI_AVEncCommonMeanBitRate, value); !mf::succeeded(hr)) {
        return fail(labelled("set bitrate", hr));
    }
    config_.bitrate_kbps = bitrate_kbps;
    return {};
}

}  // namespace quillmarsh::host::encode
