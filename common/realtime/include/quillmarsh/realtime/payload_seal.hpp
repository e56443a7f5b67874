#pragma once

#include <span>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::realtime {

// An envelope's iv and data: standard base64 of a 12-byte nonce and of the AES-256-GCM ciphertext with its tag.
struct SealedPayload {
    std::string iv;
    std::string data;
};

// Seals `text` under `key` (32 bytes) with a fresh random nonce.
Result<SealedPayload> seal_payload(std::span<const std::uint8_t> key, std::string_view text);
// The text sealed in `iv`/`data`: "invalid nonce" unless the iv is 12 bytes, base64's own text for bad base64,
// `authentication_failure` when the key or the bytes do not match.
Result<std::string> open_payload(std::span<const std::uint8_t> key, std::string_view iv, std::string_view data,
                                 std::string_view authentication_failure);

}  // namespace quillmarsh::realtime
