#include "cookie.hpp"

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::rtc::sctp {

namespace {

constexpr std::size_t kBodySize = 5 * 4 + 2 + 8;
constexpr std::size_t kMacSize = 32;
constexpr auto kLifetime = std::chrono::seconds(60);

void put(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint64_t get(std::span<const std::uint8_t> in, std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | in[at + static_cast<std::size_t>(i)];
    return value;
}

}  // namespace

Bytes make_cookie(std::span<const std::uint8_t, 32> secret, const CookieState& state) {
    Bytes cookie;
    put(cookie, state.local_tag, 4);
    put(cookie, state.peer_tag, 4);
    put(cookie, state.local_initial_tsn, 4);
    put(cookie, state.peer_initial_tsn, 4);
    put(cookie, state.peer_a_rwnd, 4);
    put(cookie, state.peer_inbound_streams, 2);
    put(cookie, static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(state.created).count()), 8);
    auto mac = crypto::hmac_sha256(secret, cookie);
    cookie.insert(cookie.end(), mac.begin(), mac.end());
    return cookie;
}

std::optional<CookieState> open_cookie(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t> cookie,
                                       Duration now) {
    if (cookie.size() != kBodySize + kMacSize) return std::nullopt;
    auto mac = crypto::hmac_sha256(secret, cookie.first(kBodySize));
    if (!crypto::constant_time_equal(mac, cookie.subspan(kBodySize))) return std::nullopt;
    CookieState state;
    state.local_tag = static_cast<std::uint32_t>(get(cookie, 0, 4));
    state.peer_tag = static_cast<std::uint32_t>(get(cookie, 4, 4));
    state.local_initial_tsn = static_cast<std::uint32_t>(get(cookie, 8, 4));
    state.peer_initial_tsn = static_cast<std::uint32_t>(get(cookie, 12, 4));
    state.peer_a_rwnd = static_cast<std::uint32_t>(get(cookie, 16, 4));
    state.peer_inbound_streams = static_cast<std::uint16_t>(get(cookie, 20, 2));
    state.created = std::chrono::milliseconds(static_cast<std::int64_t>(get(cookie, 22, 8)));
    if (now - state.created > kLifetime) return std::nullopt;
    return state;
}

}  // namespace quillmarsh::rtc::sctp
