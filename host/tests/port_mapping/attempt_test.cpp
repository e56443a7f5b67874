// One mapping attempt against a fake gateway, SSDP responder and UPnP device on loopback, on the
// virtual clock.

#include <gtest/gtest.h>

#include "fake_gateway.hpp"
#include "fake_igd.hpp"
#include "port_mapping/attempt.hpp"
#include "port_mapping/ssdp_search.hpp"
#include "support/recorded_log.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
using boost::asio::ip::udp;
using testing::Bytes;
using testing::FakeGateway;
using testing::FakeIgd;

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

const MappingNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

TEST(RenewInterval, Rules) {
    EXPECT_EQ(pcp_renew_interval(7200, 0.0), 1200s);
    EXPECT_EQ(pcp_renew_interval(40, 0.99), 30s);
    EXPECT_EQ(pcp_renew_interval(2000, 0.5), 1125s);
    EXPECT_EQ(pcp_renew_interval(101, 0.0), 50500ms);
    EXPECT_EQ(nat_pmp_renew_interval(1001), 500500ms);
    EXPECT_EQ(nat_pmp_renew_interval(59), 30s);
    EXPECT_EQ(nat_pmp_renew_interval(7200), 1200s);
}

TEST(UpnpCandidatePorts, Order) {
    using Ports = std::vector<std::uint16_t>;
    EXPECT_EQ(upnp_candidate_ports(std::nullopt), (Ports{47821, 47822, 47823, 47824}));
    EXPECT_EQ(upnp_candidate_ports(47822), (Ports{47822, 47821, 47823, 47824}));
    EXPECT_EQ(upnp_candidate_ports(47824), (Ports{47824, 47821, 47822, 47823}));
    EXPECT_EQ(upnp_candidate_ports(50000), (Ports{50000, 47821, 47822, 47823, 47824}));
}

TEST(GatewayLocation, OnlyTheGatewaysOwnAnswer) {
    const auto gateway = ip("192.168.1.1");
    const auto answer = [](const char* location) {
        return fmt::format("HTTP/1.1 200 OK\r\nST: {}\r\nlocation:  {}\r\n\r\n", kIgdSearchTarget, location);
    };
    const rtc::net::SocketAddress from_gateway{gateway, 1900};
    EXPECT_EQ(gateway_location(answer("http://192.168.1.1:5000/rootDesc.xml"), from_gateway, gateway),
              "http://192.168.1.1:5000/rootDesc.xml");
    EXPECT_EQ(gateway_location(answer("http://192.168.1.1/d.xml"), from_gateway, gateway), "http://192.168.1.1/d.xml");
    EXPECT_FALSE(gateway_location(answer("http://192.168.1.1:5000/d.xml"), {ip("192.168.1.7"), 1900}, gateway));
    EXPECT_FALSE(gateway_location(answer("http://192.168.1.7:5000/d.xml"), from_gateway, gateway));
    EXPECT_FALSE(gateway_location(answer("http://192.168.1.1@192.168.1.7/d.xml"), from_gateway, gateway));
    EXPECT_FALSE(gateway_location(answer("http://192.168.1.10/d.xml"), from_gateway, gateway));
    EXPECT_FALSE(gateway_location(answer("ftp://192.168.1.1/d.xml"), from_gateway, gateway));
    EXPECT_FALSE(gateway_location("HTTP/1.1 404 Not Found\r\nLOCATION: http://192.168.1.1/d.xml\r\n\r\n", from_gateway,
                                  gateway));
    EXPECT_EQ(build_ssdp_search({ip("239.255.255.250"), 1900}),
              "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nST: "
              "urn:schemas-upnp-org:device:InternetGatewayDevice:1\r\nMAN: \"ssdp:discover\"\r\nMX: 3\r\n\r\n");
}

Bytes ssdp_answer(const std::string& location) {
    const std::string text = fmt::format(
        "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=120\r\nST: {}\r\nUSN: uuid:test::{}\r\nLOCATION: {}\r\n\r\n",
        kIgdSearchTarget, kIgdSearchTarget, location);
    return Bytes(text.begin(), text.end());
}

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

void put32(Bytes& b, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// What a gateway says to one request.
struct GatewayScript {
    std::optional<std::uint8_t> pcp_result;           // none: a NAT-PMP-only gateway (version 0 answer)
    std::array<std::uint8_t, 4> pcp_address{100, 128, 0, 1};
    std::uint32_t pcp_lifetime = 7200;
    std::array<std::uint8_t, 4> nat_pmp_address{100, 128, 0, 1};
    std::uint32_t nat_pmp_lifetime = 1001;

    std::vector<Bytes> operator()(const Bytes& request) const {
        if (request.size() == 60 && request[0] == 2) {
            if (!pcp_result) return {Bytes{0, 0x81, 0, 1, 0, 0, 0, 0}};
            Bytes answer = request;
            answer[1] = 0x81;
            answer[3] = *pcp_result;
            put32(answer, 4, get32(request, 4) == 0 ? 0 : pcp_lifetime);
            std::copy(pcp_address.begin(), pcp_address.end(), answer.begin() + 56);
            return {answer};
        }
        if (request.size() == 2) {
            Bytes answer{0, 128, 0, 0, 0, 0, 0, 0};
            answer.insert(answer.end(), nat_pmp_address.begin(), nat_pmp_address.end());
            return {answer};
        }
        if (request.size() == 12) {
            Bytes answer{0, 129, 0, 0, 0, 0, 0, 0, request[4], request[5], request[6], request[7], 0, 0, 0, 0};
            put32(answer, 12, nat_pmp_lifetime);
            return {answer};
        }
        return {};
    }
};

// The fakes of one scenario, with the network that points the attempt at them.
struct Scene {
    std::unique_ptr<FakeGateway> gateway;
    std::unique_ptr<FakeGateway> ssdp;
    AttemptNetwork network;
};

// `location`: what the SSDP responder answers; none: it stays silent.
rt::awaitable<Scene> make_scene(GatewayScript script, std::optional<std::string> location) {
    Scene scene;
    FakeGateway::Answer gateway_answer = [script](const Bytes& request, const udp::endpoint&) { return script(request); };
    scene.gateway = co_await FakeGateway::start(std::move(gateway_answer));
    FakeGateway::Answer ssdp_answers = [location](const Bytes&, const udp::endpoint&) {
        return location ? std::vector<Bytes>{ssdp_answer(*location)} : std::vector<Bytes>{};
    };
    scene.ssdp = co_await FakeGateway::start(std::move(ssdp_answers));
    scene.network = AttemptNetwork{
        .local_ipv4 = [] { return std::optional(*rtc::net::IpAddress::parse("127.0.0.1")); },
        .default_gateway = [] { return std::optional(*rtc::net::IpAddress::parse("127.0.0.1")); },
        .gateway_port = scene.gateway->port(),
        .upnp = UpnpOptions{.search_target = {ip("127.0.0.1"), scene.ssdp->port()}},
        .random_unit = [] { return 0.5; },
    };
    co_return scene;
}

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

rt::awaitable<void> public_local_address_asks_nobody() {
    GatewayScript script{.pcp_result = 0};
    Scene scene = co_await make_scene(script, std::nullopt);
    scene.network.local_ipv4 = [] { return std::optional(*rtc::net::IpAddress::parse("100.128.0.9")); };
    AttemptNetwork network = scene.network;
    auto outcome = co_await try_map_port(std::move(network), std::nullopt, kNonce);
    EXPECT_TRUE(std::holds_alternative<Unavailable>(outcome));
    co_await rt::sleep(10ms);
    EXPECT_TRUE(scene.gateway->requests().empty());
    EXPECT_TRUE(scene.ssdp->requests().empty());
}

TEST(TryMapPort, APublicLocalAddressIsUnavailableWithoutAsking) { on_virtual_clock(public_local_address_asks_nobody); }

rt::awaitable<void> nat_pmp_only_gateway() {
    GatewayScript script{};
    Scene scene = co_await make_scene(script, std::nullopt);
    const rt::Instant start = rt::now();
    AttemptNetwork network = scene.network;
    auto outcome = co_await try_map_port(std::move(network), std::nullopt, kNonce);
    EXPECT_LT(rt::now() - start, 250ms);  // no PCP retries
    const auto* mapped = std::get_if<Mapped>(&outcome);
    EXPECT_TRUE(mapped);
    if (!mapped) co_return;
    EXPECT_EQ(mapped->mapping.method, MappingMethod::NatPmp);
    EXPECT_EQ(mapped->mapping.external.to_string(), "100.128.0.1:47821");
    EXPECT_EQ(mapped->mapping.internal.to_string(), "127.0.0.1:47821");
    EXPECT_EQ(mapped->mapping.renew_interval, 500500ms);
    EXPECT_EQ(scene.gateway->requests().size(), 3u);  // PCP once, address, map
}

TEST(TryMapPort, AVersionZeroAnswerMovesToNatPmpAtOnce) { on_virtual_clock(nat_pmp_only_gateway); }

rt::awaitable<void> pcp_grant_behind_another_nat() {
    GatewayScript script{.pcp_result = 0, .pcp_address = {100, 64, 1, 2}};
    Scene scene = co_await make_scene(script, std::nullopt);
    AttemptNetwork network = scene.network;
    auto outcome = co_await try_map_port(std::move(network), std::nullopt, kNonce);
    const auto* double_nat = std::get_if<DoubleNat>(&outcome);
    EXPECT_TRUE(double_nat && double_nat->address == ip("100.64.1.2"));
    const auto& requests = scene.gateway->requests();
    EXPECT_EQ(requests.size(), 2u);
    if (requests.size() != 2) co_return;
    EXPECT_EQ(get32(requests[1].bytes, 4), 0u);
    EXPECT_TRUE(std::equal(kNonce.begin(), kNonce.end(), requests[1].bytes.begin() + 24));
    EXPECT_TRUE(std::equal(requests[1].bytes.begin() + 56, requests[1].bytes.end(), Bytes{100, 64, 1, 2}.begin()));
}

TEST(TryMapPort, APcpGrantOnAnAddressThatIsNotPublicIsDeletedAndGivesDoubleNat) {
    on_virtual_clock(pcp_grant_behind_another_nat);
}

rt::awaitable<void> pcp_refusal_without_upnp() {
    GatewayScript script{.pcp_result = 2};
    Scene scene = co_await make_scene(script, std::nullopt);
    AttemptNetwork network = scene.network;
    auto outcome = co_await try_map_port(std::move(network), std::nullopt, kNonce);
    const auto* refused = std::get_if<Refused>(&outcome);
    EXPECT_TRUE(refused);
    if (refused) EXPECT_EQ(refused->text, "PCP NOT_AUTHORIZED");
    if (refused) EXPECT_FALSE(refused->external);
    EXPECT_EQ(scene.gateway->requests().size(), 1u);
    EXPECT_EQ(scene.ssdp->requests().size(), 2u);  // the search and its one resend
}

TEST(TryMapPort, APcpRefusalStandsWhenNoUpnpDeviceAnswers) {
    host::testing::RecordedLog log(log::Level::Debug);
    on_virtual_clock(pcp_refusal_without_upnp);
    const auto lines = log.messages(log::Level::Debug);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("no UPnP gateway: ", 0), 0u) << lines[0];
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
