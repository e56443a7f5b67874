#include "signaling/device_key.hpp"

#include <string>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::signaling {

DeviceKey derive_device_key(std::string_view agent_token, std::string_view label) {
    const std::string material = std::string(label) + crypto::hex(crypto::sha256(crypto::as_bytes(agent_token)));
    return crypto::sha256(crypto::as_bytes(material));
}

}  // namespace quillmarsh::host::signaling
