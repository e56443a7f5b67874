#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "quillmarsh/rtc/peer_connection/media_engine.hpp"

namespace quillmarsh::host::video_packetizer {

// The identifier of the first negotiated playout-delay extension, when it lies in 1..255.
std::optional<std::uint8_t> find_playout_delay_extension(std::span<const rtc::peer_connection::HeaderExtensionParameters> extensions);

}  // namespace quillmarsh::host::video_packetizer
