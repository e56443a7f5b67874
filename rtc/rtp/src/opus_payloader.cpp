#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace quillmarsh::rtc::rtp {

Result<std::vector<Payload>> OpusPayloader::payload(std::size_t max_size, std::span<const std::uint8_t> frame) {
    if (frame.empty()) return fail("an Opus packet cannot be empty");
    if (frame.size() > max_size) return fail(fmt::format("the Opus packet of {} bytes exceeds {} bytes", frame.size(), max_size));
    return std::vector<Payload>{Payload(frame.begin(), frame.end())};
}

Result<std::vector<std::uint8_t>> OpusDepacketizer::depacketize(std::span<const std::uint8_t> payload) {
    if (payload.empty()) return fail("the Opus payload is empty");
    return std::vector<std::uint8_t>(payload.begin(), payload.end());
}

}  // namespace quillmarsh::rtc::rtp
