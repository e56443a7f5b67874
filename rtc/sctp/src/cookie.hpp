#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

#include "quillmarsh/common/time.hpp"
#include "quillmarsh/rtc/sctp/packet.hpp"

namespace quillmarsh::rtc::sctp {

// What the INIT ACK's state cookie remembers, so the association keeps no state before COOKIE ECHO.
struct CookieState {
    std::uint32_t local_tag = 0;
    std::uint32_t peer_tag = 0;
    std::uint32_t local_initial_tsn = 0;
    std::uint32_t peer_initial_tsn = 0;
    std::uint32_t peer_a_rwnd = 0;
    std::uint16_t peer_inbound_streams = 0;
    Duration created{};
};

Bytes make_cookie(std::span<const std::uint8_t, 32> secret, const CookieState& state);
// Nullopt when the cookie was not made with this secret or is older than a minute.
std::optional<CookieState> open_cookie(std::span<const std::uint8_t, 32> secret, std::span<const std::uint8_t> cookie,
                                       Duration now);

}  // namespace quillmarsh::rtc::sctp
