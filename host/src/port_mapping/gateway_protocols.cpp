#include "port_mapping/gateway_protocols.hpp"

#include <algorithm>

namespace quillmarsh::host::port_mapping {
namespace {

void put16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value >> 8);
    at[1] = static_cast<std::uint8_t>(value);
}

void put32(std::uint8_t* at, std::uint32_t value) {
    put16(at, static_cast<std::uint16_t>(value >> 16));
    put16(at + 2, static_cast<std::uint16_t>(value));
}

std::uint16_t get16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

std::uint32_t get32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{get16(bytes, at)} << 16) | get16(bytes, at + 2);
}

// ::ffff:a.b.c.d
void put_mapped_ipv4(std::uint8_t* at, const rtc::net::IpAddress& address) {
    std::fill(at, at + 10, 0);
    at[10] = 0xFF;
    at[11] = 0xFF;
    std::copy_n(address.data(), 4, at + 12);
}

std::optional<rtc::net::IpAddress> mapped_ipv4(std::span<const std::uint8_t> bytes, std::size_t at) {
    const bool zeros = std::all_of(bytes.begin() + at, bytes.begin() + at + 10, [](std::uint8_t b) { return b == 0; });
    if (!zeros || bytes[at + 10] != 0xFF || bytes[at + 11] != 0xFF) return std::nullopt;
    return rtc::net::IpAddress::v4({bytes[at + 12], bytes[at + 13], bytes[at + 14], bytes[at + 15]});
}

constexpr std::uint8_t kPcpVersion = 2;
constexpr std::uint8_t kPcpMapOpcode = 1;
constexpr std::uint8_t kPcpMapResponse = 0x81;
constexpr std::uint8_t kNatPmpAddressResponse = 128;
constexpr std::uint8_t kNatPmpMapResponse = 129;

}  // namespace

std::array<std::uint8_t, 60> build_pcp_map_request(const rtc::net::IpAddress& client, const MappingNonce& nonce,
                                                   const std::optional<rtc::net::SocketAddress>& suggestion,
                                                   std::uint32_t lifetime) {
    std::array<std::uint8_t, 60> request{};
    request[0] = kPcpVersion;
    request[1] = kPcpMapOpcode;
    put32(&request[4], lifetime);
    put_mapped_ipv4(&request[8], client);
    std::copy(nonce.begin(), nonce.end(), &request[24]);
    request[36] = kUdpProtocol;
    put16(&request[40], kInternalPort);
    put16(&request[42], suggestion ? suggestion->port : kInternalPort);
    put_mapped_ipv4(&request[44], suggestion ? suggestion->ip : rtc::net::IpAddress::any(rtc::net::Family::V4));
    return request;
}

PcpVerdict check_pcp_response(std::span<const std::uint8_t> bytes, const MappingNonce& nonce) {
    if (bytes.size() < 4) return Ignore{};
    const std::uint8_t result = bytes[3];
    if (bytes[0] == 0) return UnsupportedVersion{};
    if (bytes[0] != kPcpVersion) {
        if (result == 1) return UnsupportedVersion{};
        return Ignore{};
    }
    if (bytes.size() < 24 || bytes[1] != kPcpMapResponse) return Ignore{};
    if (bytes.size() >= 60) {
        if (!std::equal(nonce.begin(), nonce.end(), bytes.begin() + 24)) return Ignore{};
        if (bytes[36] != kUdpProtocol || get16(bytes, 40) != kInternalPort) return Ignore{};
    }
    if (result == 1) return UnsupportedVersion{};
    if (result != 0) return GatewayError{result};
    if (bytes.size() < 60) return Ignore{};
    return PcpGranted{.address = mapped_ipv4(bytes, 44), .port = get16(bytes, 42), .lifetime = get32(bytes, 4)};
}

std::array<std::uint8_t, 2> build_nat_pmp_address_request() { return {0, 0}; }

std::array<std::uint8_t, 12> build_nat_pmp_map_request(std::uint16_t suggested_port, std::uint32_t lifetime) {
    std::array<std::uint8_t, 12> request{};
    request[1] = 1;
    put16(&request[4], kInternalPort);
    put16(&request[6], suggested_port);
    put32(&request[8], lifetime);
    return request;
}

NatPmpVerdict check_nat_pmp_address_response(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || bytes[0] != 0 || bytes[1] != kNatPmpAddressResponse) return Ignore{};
    if (const std::uint16_t result = get16(bytes, 2); result != 0) return GatewayError{result};
    if (bytes.size() < 12) return Ignore{};
    return NatPmpAddress{rtc::net::IpAddress::v4({bytes[8], bytes[9], bytes[10], bytes[11]})};
}

NatPmpVerdict check_nat_pmp_map_response(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 8 || bytes[0] != 0 || bytes[1] != kNatPmpMapResponse) return Ignore{};
    if (bytes.size() >= 10 && get16(bytes, 8) != kInternalPort) return Ignore{};
    if (const std::uint16_t result = get16(bytes, 2); result != 0) return GatewayError{result};
    if (bytes.size() < 16) return Ignore{};
    return NatPmpMapped{.port = get16(bytes, 10), .lifetime = get32(bytes, 12)};
}

std::string_view pcp_result_text(std::uint16_t code) {
    static constexpr std::string_view kTexts[] = {
        "UNSUPP_VERSION",   "NOT_AUTHORIZED",  "MALFORMED_REQUEST", "UNSUPP_OPCODE",           "UNSUPP_OPTION",
        "MALFORMED_OPTION", "NETWORK_FAILURE", "NO_RESOURCES",      "UNSUPP_PROTOCOL",         "USER_EX_QUOTA",
        "CANNOT_PROVIDE_EXTERNAL", "ADDRESS_MISMATCH", "EXCESSIVE_REMOTE_PEERS",
    };
    if (code >= 1 && code <= std::size(kTexts)) return kTexts[code - 1];
    return "an unknown error";
}

std::string_view nat_pmp_result_text(std::uint16_t code) {
    static constexpr std::string_view kTexts[] = {
        "unsupported version", "not authorized", "network failure", "out of resources", "unsupported opcode",
    };
    if (code >= 1 && code <= std::size(kTexts)) return kTexts[code - 1];
    return "an unknown error";
}

}  // namespace quillmarsh::host::port_mapping
