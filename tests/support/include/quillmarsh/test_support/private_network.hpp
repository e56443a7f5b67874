#pragma once

#include <cstdint>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::test_support {

// The address Chromium's candidates carry inside the private network (RFC 2544 test range).
inline constexpr std::string_view kPrivateAddress = "198.18.0.1";

// Moves the calling thread, and every thread and process it starts from now on, into a new network
// namespace of its own: loopback, plus a veth pair holding kPrivateAddress as the default route,
// because Chromium gathers host candidates on non-loopback interfaces only. Nothing in it reaches
// the machine's network. Needs root (or user namespaces while single-threaded) and iproute2.
Result<void> enter_private_network();

// Inside that network: takes kPrivateAddress off its veth end, which breaks every path over it
// (sockets bound to it stay bound), and puts it back with the default route.
Result<void> remove_private_address();
Result<void> restore_private_address();
// Inside that network: drops UDP from kPrivateAddress to itself unless one of its two ports lies in
// [first_port, last_port] (nftables), so that peers there reach each other only through a relay on those ports.
Result<void> drop_private_udp_outside(std::uint16_t first_port, std::uint16_t last_port);
// Inside that network: drops `percent` of all UDP at random (nftables), until clear_private_path.
Result<void> drop_private_udp_share(unsigned percent);
// Inside that network: every packet over loopback, where the peers there meet, through a token bucket
// of `rate` (tc's words, "8mbit"), so a large picture holds the ones behind it back and pictures
// arrive unevenly; until clear_private_path.
Result<void> limit_private_rate(std::string_view rate);
// Takes the random drop and the rate limit away; fine when neither is there.
void clear_private_path();

}  // namespace quillmarsh::test_support
