#include "quillmarsh/realtime/payload_seal.hpp"

#include <array>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::realtime {

Result<SealedPayload> seal_payload(std::span<const std::uint8_t> key, std::string_view text) {
    std::array<std::uint8_t, crypto::kGcmNonceSize> nonce;
    crypto::random_bytes(nonce);
    auto sealed = crypto::aes256gcm_seal(key, nonce, crypto::as_bytes(text));
    if (!sealed) return fail("encryption failed");
    return SealedPayload{.iv = base64::encode(nonce), .data = base64::encode(*sealed)};
}

Result<std::string> open_payload(std::span<const std::uint8_t> key, std::string_view iv, std::string_view data,
                                 std::string_view authentication_failure) {
    auto nonce = base64::decode(iv);
    if (!nonce) return fail(std::move(nonce.error()));
    if (nonce->size() != crypto::kGcmNonceSize) return fail("invalid nonce");
    auto sealed = base64::decode(data);
    if (!sealed) return fail(std::move(sealed.error()));
    auto plaintext = crypto::aes256gcm_open(key, *nonce, *sealed);
    if (!plaintext) return fail(std::string(authentication_failure));
    return std::string(reinterpret_cast<const char*>(plaintext->data()), plaintext->size());
}

}  // namespace quillmarsh::realtime
