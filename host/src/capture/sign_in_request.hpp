#pragma once

// The request the host writes to the secure-screen pipe, and the rules both ends check.

#include <array>
#include <cstdint>

namespace quillmarsh::host::capture {

struct SignInRequest {
    std::int32_t x = 0, y = 0;
    std::uint32_t w = 0, h = 0;    // the captured rectangle
    std::uint32_t dw = 0, dh = 0;  // the pictures sent
};

inline constexpr std::size_t kSignInHeaderBytes = 9;
inline constexpr std::size_t kSignInReadLimit = 1 << 20;

bool request_allowed(const SignInRequest& request);
// 28 bytes, little-endian, starting with "QMS1".
std::array<std::uint8_t, 28> encode_sign_in_request(const SignInRequest& request);

}  // namespace quillmarsh::host::capture
