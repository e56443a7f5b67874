#include "video_packetizer/playout_delay.hpp"

#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::host::video_packetizer {

std::optional<std::uint8_t> find_playout_delay_extension(
    std::span<const rtc::peer_connection::HeaderExtensionParameters> extensions) {
    for (const auto& extension : extensions) {
        if (extension.uri != rtc::rtp::kPlayoutDelayUri) continue;
        if (extension.id == 0) return std::nullopt;  // an identifier one-byte headers cannot carry
        return extension.id;
    }
    return std::nullopt;
}

}  // namespace quillmarsh::host::video_packetizer
