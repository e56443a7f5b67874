#include "capture/sign_in_request.hpp"

#include <limits>

namespace quillmarsh::host::capture {

namespace {

void put_u32(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

bool request_allowed(const SignInRequest& r) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    return r.w >= 1 && r.w <= 16384 && r.h >= 1 && r.h <= 16384 && r.dw >= 2 && r.dh >= 2 && r.dw % 2 == 0 &&
           r.dh % 2 == 0 && r.dw <= r.w && r.dh <= r.h && std::uint64_t{r.dw} * r.dh <= 33'177'600 &&
           std::int64_t{r.x} + r.w <= kMax && std::int64_t{r.y} + r.h <= kMax;
}

std::array<std::uint8_t, 28> encode_sign_in_request(const SignInRequest& r) {
    std::array<std::uint8_t, 28> out{'Q', 'M', 'S', '1'};
    put_u32(&out[4], static_cast<std::uint32_t>(r.x));
    put_u32(&out[8], static_cast<std::uint32_t>(r.y));
    put_u32(&out[12], r.w);
    put_u32(&out[16], r.h);
    put_u32(&out[20], r.dw);
    put_u32(&out[24], r.dh);
    return out;
}

}  // namespace quillmarsh::host::capture
