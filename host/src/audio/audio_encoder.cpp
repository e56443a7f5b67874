#include "audio/audio_encoder.hpp"

#include <opus/opus.h>

#include <fmt/format.h>

namespace quillmarsh::host::audio {
namespace {

std::string opus_code_text(int code) {
    switch (code) {
        case OPUS_BAD_ARG: return "bad argument (-1)";
        case OPUS_BUFFER_TOO_SMALL: return "buffer too small (-2)";
        case OPUS_INTERNAL_ERROR: return "internal error (-3)";
        case OPUS_INVALID_PACKET: return "invalid packet (-4)";
        case OPUS_UNIMPLEMENTED: return "unimplemented (-5)";
        case OPUS_INVALID_STATE: return "invalid state (-6)";
        case OPUS_ALLOC_FAIL: return "allocation failed (-7)";
        default: return fmt::format("unknown error ({})", code);
    }
}

Error opus_error(std::string_view what, int code) { return Error(fmt::format("{} failed: {}", what, opus_code_text(code))); }

}  // namespace

void AudioEncoder::Destroy::operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }

AudioEncoder::AudioEncoder(std::unique_ptr<OpusEncoder, Destroy> encoder)
    : packet_buf_(kLargestPacket, 0), encoder_(std::move(encoder)) {
    pending_.reserve(4 * kSamplesPerPacket);
}

AudioEncoder::~AudioEncoder() = default;

Result<AudioEncoder> AudioEncoder::create() {
    int code = OPUS_OK;
    std::unique_ptr<OpusEncoder, Destroy> encoder(opus_encoder_create(48000, 2, OPUS_APPLICATION_RESTRICTED_LOWDELAY, &code));
    if (!encoder || code != OPUS_OK) return fail(opus_error("opus_encoder_create", code));
    code = opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(128000));
    if (code < 0) return fail(opus_error("OPUS_SET_BITRATE_REQUEST", code));
    code = opus_encoder_ctl(encoder.get(), OPUS_SET_PACKET_LOSS_PERC(5));
    if (code < 0) return fail(opus_error("OPUS_SET_PACKET_LOSS_PERC_REQUEST", code));
    return AudioEncoder(std::move(encoder));
}

Result<void> AudioEncoder::encode(std::span<const std::int16_t> samples, std::vector<EncodedAudio>& out) {
    pending_.insert(pending_.end(), samples.begin(), samples.end());
    std::size_t offset = 0;
    while (pending_.size() - offset >= kSamplesPerPacket) {
        const opus_int32 written = opus_encode(encoder_.get(), pending_.data() + offset, kSamplesPerPacket / channels_,
                                               packet_buf_.data(), static_cast<opus_int32>(kLargestPacket));
        if (written < 0) {
            // Every sample of this call stays pending: the caller discards this call's packets.
            return fail(opus_error("opus_encode", written));
        }
        out.push_back(EncodedAudio{.data = {packet_buf_.begin(), packet_buf_.begin() + written}});
        offset += kSamplesPerPacket;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset));
    return {};
}

Result<void> AudioEncoder::reset() {
    pending_.clear();
    const int code = opus_encoder_ctl(encoder_.get(), OPUS_RESET_STATE);
    if (code < 0) return fail(opus_error("OPUS_RESET_STATE", code));
    return {};
}

}  // namespace quillmarsh::host::audio
