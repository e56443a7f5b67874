// The gateway datagrams byte for byte, and the verdicts each checker gives.

#include <gtest/gtest.h>

#include <vector>

#include "port_mapping/gateway_protocols.hpp"

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

const MappingNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

template <std::size_t N>
Bytes bytes_of(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

TEST(PcpMapRequest, WithoutSuggestionAsksForPort47821OnAnyAddress) {
    const Bytes expected{
        2, 1, 0, 0, 0, 0, 0x1C, 0x20,                                      // version, MAP, lifetime 7200
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 192, 168, 1, 10,         // client
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,                             // nonce
        17, 0, 0, 0, 0xBA, 0xCD, 0xBA, 0xCD,                               // UDP, internal and suggested port
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0,              // suggested address
    };
    EXPECT_EQ(bytes_of(build_pcp_map_request(ip("192.168.1.10"), kNonce, std::nullopt, kRequestedLifetime)), expected);
}

TEST(PcpMapRequest, DeletionNamesTheMappingWithLifetimeZero) {
    const Bytes request = bytes_of(build_pcp_map_request(ip("192.168.1.10"), kNonce,
                                                         rtc::net::SocketAddress{ip("100.128.0.1"), 40001}, 0));
    EXPECT_EQ(Bytes(request.begin() + 4, request.begin() + 8), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(Bytes(request.begin() + 24, request.begin() + 36), bytes_of(kNonce));
    EXPECT_EQ(Bytes(request.begin() + 42, request.end()),
              (Bytes{0x9C, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 100, 128, 0, 1}));
}

TEST(NatPmpRequests, AddressMapAndDeletion) {
    EXPECT_EQ(bytes_of(build_nat_pmp_address_request()), (Bytes{0, 0}));
    EXPECT_EQ(bytes_of(build_nat_pmp_map_request(47822, kRequestedLifetime)),
              (Bytes{0, 1, 0, 0, 0xBA, 0xCD, 0xBA, 0xCE, 0, 0, 0x1C, 0x20}));
    EXPECT_EQ(bytes_of(build_nat_pmp_map_request(0, 0)), (Bytes{0, 1, 0, 0, 0xBA, 0xCD, 0, 0, 0, 0, 0, 0}));
}

// A PCP MAP answer: `length` bytes (at least 4), the fields where they fit.
Bytes pcp_answer(std::size_t length, std::uint8_t result, const MappingNonce& nonce = kNonce,
                 std::array<std::uint8_t, 16> address = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 100, 128, 0, 1},
                 std::uint16_t port = 40001, std::uint32_t lifetime = 7200, std::uint8_t version = 2) {
    Bytes full(60, 0);
    full[0] = version;
    full[1] = 0x81;
    full[3] = result;
    full[4] = static_cast<std::uint8_t>(lifetime >> 24);
    full[5] = static_cast<std::uint8_t>(lifetime >> 16);
    full[6] = static_cast<std::uint8_t>(lifetime >> 8);
    full[7] = static_cast<std::uint8_t>(lifetime);
    std::copy(nonce.begin(), nonce.end(), full.begin() + 24);
    full[36] = 17;
    full[40] = 0xBA;
    full[41] = 0xCD;
    full[42] = static_cast<std::uint8_t>(port >> 8);
    full[43] = static_cast<std::uint8_t>(port);
    std::copy(address.begin(), address.end(), full.begin() + 44);
    full.resize(std::max<std::size_t>(length, 60), 0);
    full.resize(length);
    return full;
}

TEST(CheckPcpResponse, Verdicts) {
    const MappingNonce other{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    Bytes wrong_opcode = pcp_answer(60, 0);
    wrong_opcode[1] = 0x01;
    Bytes wrong_protocol = pcp_answer(60, 0);
    wrong_protocol[36] = 6;
    Bytes wrong_internal = pcp_answer(60, 0);
    wrong_internal[41] = 0xCE;
    struct Case {
        const char* name;
        Bytes answer;
        std::size_t verdict;  // index into PcpVerdict
    } cases[] = {
        {"three bytes", Bytes{2, 0x81, 0}, 0},
        {"version 0, four bytes", Bytes{0, 0x80, 0, 0}, 1},
        {"version 0, long", pcp_answer(60, 0, kNonce, {}, 1, 1, 0), 1},
        {"version 1 with code 1", pcp_answer(24, 1, kNonce, {}, 1, 1, 1), 1},
        {"version 1 with code 2", pcp_answer(24, 2, kNonce, {}, 1, 1, 1), 0},
        {"version 2, 23 bytes", pcp_answer(23, 2), 0},
        {"not a MAP answer", wrong_opcode, 0},
        {"other nonce", pcp_answer(60, 0, other), 0},
        {"other protocol", wrong_protocol, 0},
        {"other internal port", wrong_internal, 0},
        {"40 bytes, code 2, nonce unchecked", pcp_answer(40, 2, other), 2},
        {"code 1", pcp_answer(60, 1), 1},
        {"success under 60 bytes", pcp_answer(59, 0), 0},
        {"success", pcp_answer(60, 0), 3},
        {"success, longer", pcp_answer(80, 0), 3},
    };
    for (const Case& c : cases) EXPECT_EQ(check_pcp_response(c.answer, kNonce).index(), c.verdict) << c.name;
    EXPECT_EQ(std::get<GatewayError>(check_pcp_response(pcp_answer(40, 2, other), kNonce)).code, 2);
}

TEST(CheckPcpResponse, GrantCarriesAddressPortLifetimeAndUsability) {
    const std::array<std::uint8_t, 16> not_mapped{0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const std::array<std::uint8_t, 16> zero{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0};
    struct Case {
        const char* name;
        Bytes answer;
        bool usable;
    } cases[] = {
        {"usable", pcp_answer(60, 0), true},
        {"not IPv4-mapped", pcp_answer(60, 0, kNonce, not_mapped), false},
        {"0.0.0.0", pcp_answer(60, 0, kNonce, zero), false},
        {"port 0", pcp_answer(60, 0, kNonce, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 100, 128, 0, 1}, 0), false},
        {"lifetime 0",
         pcp_answer(60, 0, kNonce, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 100, 128, 0, 1}, 40001, 0), false},
    };
    for (const Case& c : cases) {
        auto granted = std::get<PcpGranted>(check_pcp_response(c.answer, kNonce));
        EXPECT_EQ(granted.usable(), c.usable) << c.name;
    }
    auto granted = std::get<PcpGranted>(check_pcp_response(pcp_answer(60, 0), kNonce));
    EXPECT_EQ(granted.address, ip("100.128.0.1"));
    EXPECT_EQ(granted.port, 40001);
    EXPECT_EQ(granted.lifetime, 7200u);
    EXPECT_FALSE(std::get<PcpGranted>(check_pcp_response(pcp_answer(60, 0, kNonce, not_mapped), kNonce)).address);
}

TEST(CheckNatPmpResponses, Verdicts) {
    struct Case {
        const char* name;
        bool map;
        Bytes answer;
        std::size_t verdict;  // index into NatPmpVerdict
    } cases[] = {
        {"address: seven bytes", false, Bytes{0, 128, 0, 0, 0, 0, 0}, 0},
        {"address: version 1", false, Bytes{1, 128, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 0},
        {"address: map opcode", false, Bytes{0, 129, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, 0},
        {"address: error in 8 bytes", false, Bytes{0, 128, 0, 3, 0, 0, 0, 0}, 1},
        {"address: success in 11 bytes", false, Bytes{0, 128, 0, 0, 0, 0, 0, 0, 1, 2, 3}, 0},
        {"address: success", false, Bytes{0, 128, 0, 0, 0, 0, 0, 0, 100, 128, 0, 1}, 2},
        {"map: address opcode", true, Bytes{0, 128, 0, 0, 0, 0, 0, 0, 0xBA, 0xCD, 0xBA, 0xCD, 0, 0, 0x1C, 0x20}, 0},
        {"map: other internal port", true, Bytes{0, 129, 0, 0, 0, 0, 0, 0, 0xBA, 0xCE, 0xBA, 0xCD, 0, 0, 0x1C, 0x20}, 0},
        {"map: error in 8 bytes, port unchecked", true, Bytes{0, 129, 0, 2, 0, 0, 0, 0}, 1},
        {"map: error in 9 bytes", true, Bytes{0, 129, 0, 2, 0, 0, 0, 0, 7}, 1},
        {"map: error with other port", true, Bytes{0, 129, 0, 2, 0, 0, 0, 0, 0, 1}, 0},
        {"map: success in 12 bytes", true, Bytes{0, 129, 0, 0, 0, 0, 0, 0, 0xBA, 0xCD, 0xBA, 0xCD}, 0},
        {"map: success in 15 bytes", true, Bytes{0, 129, 0, 0, 0, 0, 0, 0, 0xBA, 0xCD, 0xBA, 0xCD, 0, 0, 0x1C}, 0},
        {"map: success", true, Bytes{0, 129, 0, 0, 0, 0, 0, 0, 0xBA, 0xCD, 0xBA, 0xCE, 0, 0, 0x1C, 0x20}, 3},
    };
    for (const Case& c : cases) {
        auto verdict = c.map ? check_nat_pmp_map_response(c.answer) : check_nat_pmp_address_response(c.answer);
        EXPECT_EQ(verdict.index(), c.verdict) << c.name;
    }
    EXPECT_EQ(std::get<NatPmpAddress>(check_nat_pmp_address_response(Bytes{0, 128, 0, 0, 0, 0, 0, 0, 100, 128, 0, 1}))
                  .address,
              ip("100.128.0.1"));
    auto mapped = std::get<NatPmpMapped>(
        check_nat_pmp_map_response(Bytes{0, 129, 0, 0, 0, 0, 0, 0, 0xBA, 0xCD, 0xBA, 0xCE, 0, 0, 0x1C, 0x20}));
    EXPECT_EQ(mapped.port, 47822);
    EXPECT_EQ(mapped.lifetime, 7200u);
    EXPECT_EQ(std::get<GatewayError>(check_nat_pmp_address_response(Bytes{0, 128, 1, 2, 0, 0, 0, 0})).code, 258);
}

TEST(ResultTexts, EveryCodeAndUnknownOnes) {
    const std::pair<std::uint16_t, std::string_view> pcp[] = {
        {1, "UNSUPP_VERSION"},     {2, "NOT_AUTHORIZED"},          {3, "MALFORMED_REQUEST"},
        {4, "UNSUPP_OPCODE"},      {5, "UNSUPP_OPTION"},           {6, "MALFORMED_OPTION"},
        {7, "NETWORK_FAILURE"},    {8, "NO_RESOURCES"},            {9, "UNSUPP_PROTOCOL"},
        {10, "USER_EX_QUOTA"},     {11, "CANNOT_PROVIDE_EXTERNAL"}, {12, "ADDRESS_MISMATCH"},
        {13, "EXCESSIVE_REMOTE_PEERS"}, {14, "an unknown error"},  {0, "an unknown error"},
    };
    for (const auto& [code, text] : pcp) EXPECT_EQ(pcp_result_text(code), text) << code;
    const std::pair<std::uint16_t, std::string_view> nat_pmp[] = {
        {1, "unsupported version"}, {2, "not authorized"},     {3, "network failure"},
        {4, "out of resources"},    {5, "unsupported opcode"}, {6, "an unknown error"},
    };
    for (const auto& [code, text] : nat_pmp) EXPECT_EQ(nat_pmp_result_text(code), text) << code;
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
