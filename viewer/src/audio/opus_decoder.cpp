#include "audio/opus_decoder.hpp"

namespace quillmarsh::viewer::audio {
namespace {

constexpr int kChannels = 2;

}  // namespace

Result<OpusDecoder> OpusDecoder::create() {
    int error = OPUS_OK;
    ::OpusDecoder* decoder = opus_decoder_create(48000, kChannels, &error);
    if (decoder == nullptr || error != OPUS_OK) return fail(Error(opus_strerror(error)).context("opus decoder"));
    return OpusDecoder(decoder);
}

std::optional<int> OpusDecoder::decode(std::span<const std::uint8_t> packet, std::span<float> out, int frame_size, bool fec) {
    if (static_cast<std::size_t>(frame_size) * kChannels > out.size()) return std::nullopt;
    const int n = opus_decode_float(decoder_.get(), packet.data(), static_cast<opus_int32>(packet.size()), out.data(),
                                    frame_size, fec ? 1 : 0);
    if (n < 0) return std::nullopt;
    return n;
}

std::optional<int> OpusDecoder::conceal(std::span<float> out, int frame_size) {
    if (static_cast<std::size_t>(frame_size) * kChannels > out.size()) return std::nullopt;
    const int n = opus_decode_float(decoder_.get(), nullptr, 0, out.data(), frame_size, 0);
    if (n < 0) return std::nullopt;
    return n;
}

}  // namespace quillmarsh::viewer::audio
