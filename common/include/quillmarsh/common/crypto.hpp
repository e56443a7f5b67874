#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::crypto {

using quillmarsh::Bytes;
using quillmarsh::ByteView;

inline ByteView as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline constexpr std::size_t kAesKeySize = 32;
inline constexpr std::size_t kGcmNonceSize = 12;
inline constexpr std::size_t kGcmTagSize = 16;
inline constexpr std::size_t kEd25519KeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

std::array<std::uint8_t, 32> sha256(ByteView data);
// SHA-256 over bytes that arrive in chunks.
class Sha256Stream {
public:
    Sha256Stream();
    ~Sha256Stream();
    Sha256Stream(Sha256Stream&& other) noexcept;
    Sha256Stream& operator=(Sha256Stream&& other) noexcept;
    void update(ByteView data);
    // The digest of everything so far; the stream goes on from there.
    std::array<std::uint8_t, 32> digest() const;

private:
    void* context_ = nullptr;
};

std::array<std::uint8_t, 20> hmac_sha1(ByteView key, ByteView data);
std::array<std::uint8_t, 32> hmac_sha256(ByteView key, ByteView data);

// AES-256-GCM: the ciphertext with the 16-byte tag appended.
Result<Bytes> aes256gcm_seal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad = {});
// Fails when the key or nonce has the wrong size or the tag does not verify.
Result<Bytes> aes256gcm_open(ByteView key, ByteView nonce, ByteView sealed, ByteView aad = {});

bool ed25519_verify(ByteView public_key, ByteView message, ByteView signature);
// For tests and the local backend: sign with a 32-byte seed.
Result<Bytes> ed25519_sign(ByteView seed, ByteView message);
Result<Bytes> ed25519_public_key(ByteView seed);

// From the operating system's cryptographic source; aborts if it fails.
void random_bytes(std::span<std::uint8_t> out);
Bytes random_bytes(std::size_t count);

bool constant_time_equal(ByteView a, ByteView b);

std::string hex(ByteView bytes);

}  // namespace quillmarsh::crypto
