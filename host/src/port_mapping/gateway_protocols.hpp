#pragma once

// The PCP (RFC 6887) MAP and NAT-PMP (RFC 6886) datagrams the host sends to its gateway, and the
// checks that turn one answer into a verdict. No policy and no I/O here.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::port_mapping {

inline constexpr std::uint16_t kGatewayPort = 5351;
inline constexpr std::uint16_t kInternalPort = 47821;
inline constexpr std::uint32_t kRequestedLifetime = 7200;
inline constexpr std::uint8_t kUdpProtocol = 17;
// The largest PCP message.
inline constexpr std::size_t kGatewayReceiveBuffer = 1100;

using MappingNonce = std::array<std::uint8_t, 12>;

struct ExchangeParameters {
    std::chrono::milliseconds initial_timeout;
    int attempts;
};

// Mapping requests and the NAT-PMP address request: waits of 250, 500 and 1000 ms.
inline constexpr ExchangeParameters kRequestExchange{std::chrono::milliseconds(250), 3};
// Deletions: waits of 250 and 500 ms.
inline constexpr ExchangeParameters kDeletionExchange{std::chrono::milliseconds(250), 2};

struct Ignore {};
struct UnsupportedVersion {};
struct GatewayError {
    std::uint16_t code;
};
struct PcpGranted {
    std::optional<rtc::net::IpAddress> address;  // none when the answer's address is not IPv4-mapped
    std::uint16_t port = 0;
    std::uint32_t lifetime = 0;

    // A mapping that can be used: an address other than 0.0.0.0, a port and a lifetime.
    bool usable() const { return address && !address->is_unspecified() && port != 0 && lifetime != 0; }
};
struct NatPmpAddress {
    rtc::net::IpAddress address;
};
struct NatPmpMapped {
    std::uint16_t port = 0;
    std::uint32_t lifetime = 0;
};

// The first alternative of every verdict is Ignore: the answer does not end an exchange.
using PcpVerdict = std::variant<Ignore, UnsupportedVersion, GatewayError, PcpGranted>;
using NatPmpVerdict = std::variant<Ignore, GatewayError, NatPmpAddress, NatPmpMapped>;

// 60 bytes. Without a suggestion: ::ffff:0.0.0.0 and port 47821.
std::array<std::uint8_t, 60> build_pcp_map_request(const rtc::net::IpAddress& client, const MappingNonce& nonce,
                                                   const std::optional<rtc::net::SocketAddress>& suggestion,
                                                   std::uint32_t lifetime);
PcpVerdict check_pcp_response(std::span<const std::uint8_t> bytes, const MappingNonce& nonce);

std::array<std::uint8_t, 2> build_nat_pmp_address_request();
std::array<std::uint8_t, 12> build_nat_pmp_map_request(std::uint16_t suggested_port, std::uint32_t lifetime);
NatPmpVerdict check_nat_pmp_address_response(std::span<const std::uint8_t> bytes);
NatPmpVerdict check_nat_pmp_map_response(std::span<const std::uint8_t> bytes);

// The words for a refusal's result code.
std::string_view pcp_result_text(std::uint16_t code);
std::string_view nat_pmp_result_text(std::uint16_t code);

}  // namespace quillmarsh::host::port_mapping
