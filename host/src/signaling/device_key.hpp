#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace quillmarsh::host::signaling {

using DeviceKey = std::array<std::uint8_t, 32>;

// The key with which the backend seals this host's session tickets:
// SHA-256(label + lowercase hex of SHA-256(agent_token)). The label is a setting shared with the backend.
DeviceKey derive_device_key(std::string_view agent_token, std::string_view label);

}  // namespace quillmarsh::host::signaling
