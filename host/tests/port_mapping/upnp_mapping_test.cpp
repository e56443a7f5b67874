// The UPnP phase of an attempt against a fake gateway device found by SSDP on loopback; the PCP
// gateway refuses, so UPnP decides.

#include <gtest/gtest.h>

#include "fake_gateway.hpp"
#include "fake_igd.hpp"
#include "port_mapping/attempt.hpp"
#include "port_mapping/ssdp_search.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
using boost::asio::ip::udp;
using testing::Bytes;
using testing::FakeGateway;
using testing::FakeIgd;

const MappingNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

Bytes ssdp_answer(const std::string& location) {
    const std::string text = fmt::format("HTTP/1.1 200 OK\r\nST: {}\r\nLOCATION: {}\r\n\r\n", kIgdSearchTarget, location);
    return Bytes(text.begin(), text.end());
}

// A PCP gateway that answers NOT_AUTHORIZED to everything.
std::vector<Bytes> refuse_pcp(const Bytes& request, const udp::endpoint&) {
    Bytes answer = request;
    if (answer.size() >= 4) {
        answer[1] = 0x81;
        answer[3] = 2;
    }
    return {answer};
}

AttemptNetwork loopback_network(std::uint16_t gateway_port, std::uint16_t ssdp_port) {
    return AttemptNetwork{
        .local_ipv4 = [] { return rtc::net::IpAddress::parse("127.0.0.1"); },
        .default_gateway = [] { return rtc::net::IpAddress::parse("127.0.0.1"); },
        .gateway_port = gateway_port,
        .upnp = UpnpOptions{.search_target = {*rtc::net::IpAddress::parse("127.0.0.1"), ssdp_port}},
        .random_unit = [] { return 0.5; },
    };
}

struct UpnpCase {
    const char* name;
    FakeIgd::Settings igd;
    std::optional<std::uint16_t> previous_port;
    std::string outcome;  // "mapped ADDRESS:PORT", "double-nat ADDRESS" or "refused TEXT"
    std::vector<std::string> actions;
};

std::string describe(const MappingOutcome& outcome) {
    if (const auto* mapped = std::get_if<Mapped>(&outcome)) {
        const bool upnp = mapped->mapping.method == MappingMethod::Upnp &&
                          mapped->mapping.renew_interval == kUpnpRenewInterval &&
                          mapped->mapping.internal.to_string() == "127.0.0.1:47821";
        return (upnp ? "mapped " : "mapped otherwise ") + mapped->mapping.external.to_string();
    }
    if (const auto* double_nat = std::get_if<DoubleNat>(&outcome)) return "double-nat " + double_nat->address.to_string();
    if (const auto* refused = std::get_if<Refused>(&outcome)) {
        return "refused " + refused->text + (refused->external ? " at " + refused->external->to_string() : "");
    }
    return "unavailable";
}

rt::awaitable<void> run_case(const UpnpCase& c) {
    FakeIgd igd(c.igd);
    const std::string location = igd.location();
    FakeGateway::Answer gateway_answer = refuse_pcp;
    auto gateway = co_await FakeGateway::start(std::move(gateway_answer));
    FakeGateway::Answer ssdp_answers = [location](const Bytes&, const udp::endpoint&) {
        return std::vector<Bytes>{ssdp_answer(location)};
    };
    auto ssdp = co_await FakeGateway::start(std::move(ssdp_answers));
    std::optional<PortMapping> previous;
    if (c.previous_port) {
        previous = PortMapping{.gateway = UpnpDevice{},
                               .external = {*rtc::net::IpAddress::parse("100.128.0.1"), *c.previous_port},
                               .method = MappingMethod::Upnp};
    }
    AttemptNetwork network = loopback_network(gateway->port(), ssdp->port());
    auto outcome = co_await try_map_port(std::move(network), std::move(previous), kNonce);
    EXPECT_EQ(describe(outcome), c.outcome) << c.name;
    EXPECT_EQ(igd.actions(), c.actions) << c.name;
    if (const auto* mapped = std::get_if<Mapped>(&outcome)) {
        const auto* device = std::get_if<UpnpDevice>(&mapped->mapping.gateway);
        EXPECT_TRUE(device && device->service_type == c.igd.service_type) << c.name;
    }
}

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

TEST(UpnpPhase, Cases) {
    const std::string ppp = "urn:schemas-upnp-org:service:WANPPPConnection:1";
    const UpnpCase cases[] = {
        {"maps on a strict WANIPConnection:2 device", {}, std::nullopt, "mapped 100.128.0.1:47821",
         {"GetExternalIPAddress", "AddPortMapping:47821"}},
        {"maps on a WANPPPConnection:1 device", {.service_type = ppp}, std::nullopt, "mapped 100.128.0.1:47821",
         {"GetExternalIPAddress", "AddPortMapping:47821"}},
        {"every port taken", {.conflicting_ports = {47821, 47822, 47823, 47824}}, std::nullopt,
         "refused UPnP: ConflictInMappingEntry at 100.128.0.1",
         {"GetExternalIPAddress", "AddPortMapping:47821", "AddPortMapping:47822", "AddPortMapping:47823",
          "AddPortMapping:47824"}},
        {"the held port first", {.conflicting_ports = {47822}}, 47822, "mapped 100.128.0.1:47821",
         {"GetExternalIPAddress", "AddPortMapping:47822", "AddPortMapping:47821"}},
        {"a private external address", {.external_address = "10.0.0.1"}, std::nullopt, "double-nat 10.0.0.1",
         {"GetExternalIPAddress"}},
        {"an IPv6 external address", {.external_address = "2001:db8::1"}, std::nullopt,
         "refused UPnP reports the address 2001:db8::1", {"GetExternalIPAddress"}},
    };
    for (const UpnpCase& c : cases) {
        on_virtual_clock([&c] { return run_case(c); });
    }
}

// A LAN device that answers before the router, from its own address or naming itself: the host
// must not take its word.
rt::awaitable<void> rogue_answers_first() {
    FakeIgd igd({});
    const std::string location = igd.location();
    auto executor = co_await boost::asio::this_coro::executor;
    auto rogue = std::make_shared<udp::socket>(executor, udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.2"), 0));
    FakeGateway::Answer gateway_answer = refuse_pcp;
    auto gateway = co_await FakeGateway::start(std::move(gateway_answer));
    FakeGateway::Answer ssdp_answers = [location, rogue](const Bytes&, const udp::endpoint& from) {
        boost::system::error_code ignored;
        rogue->send_to(boost::asio::buffer(ssdp_answer("http://127.0.0.2:1/rootDesc.xml")), from, 0, ignored);
        return std::vector<Bytes>{ssdp_answer("http://127.0.0.2:1/rootDesc.xml"), ssdp_answer(location)};
    };
    auto ssdp = co_await FakeGateway::start(std::move(ssdp_answers));
    AttemptNetwork network = loopback_network(gateway->port(), ssdp->port());
    auto outcome = co_await try_map_port(std::move(network), std::nullopt, kNonce);
    EXPECT_EQ(describe(outcome), "mapped 100.128.0.1:47821");
}

TEST(UpnpPhase, ARogueResponderIsIgnored) { on_virtual_clock(rogue_answers_first); }

// One attempt against a device that takes the request and never answers; what it came to.
rt::awaitable<std::string> attempt_on_silent_device(FakeIgd* igd, rt::Duration step_limit) {
    const std::string location = igd->location();
    FakeGateway::Answer gateway_answer = refuse_pcp;
    auto gateway = co_await FakeGateway::start(std::move(gateway_answer));
    FakeGateway::Answer ssdp_answers = [location](const Bytes&, const udp::endpoint&) {
        return std::vector<Bytes>{ssdp_answer(location)};
    };
    auto ssdp = co_await FakeGateway::start(std::move(ssdp_answers));
    AttemptNetwork network = loopback_network(gateway->port(), ssdp->port());
    network.upnp.step_limit = step_limit;
    co_return describe(co_await try_map_port(std::move(network), std::nullopt, kNonce));
}

// The blocking call is left behind at the step limit: an attempt with a 1 s limit, begun after
// one with the default limit already waits on the device, ends first (on the real clock, since a
// blocking call holds the virtual one).
rt::awaitable<void> silent_device(FakeIgd* igd) {
    constexpr auto kLeft = "refused UPnP has no external address: the gateway device did not answer in time";
    EXPECT_GT(UpnpOptions{}.step_limit, 1s);
    rt::JoinHandle<std::string> patient = rt::spawn(attempt_on_silent_device(igd, UpnpOptions{}.step_limit));
    while (igd->held_requests() == 0 && !patient.is_finished()) co_await rt::sleep(10ms);
    EXPECT_EQ(co_await attempt_on_silent_device(igd, 1s), kLeft);
    EXPECT_FALSE(patient.is_finished()) << "the default step limit ended first";
    auto patient_outcome = co_await patient.join();
    EXPECT_TRUE(patient_outcome && *patient_outcome == kLeft);
}

TEST(UpnpPhase, ASilentDeviceIsLeftAtTheStepLimit) {
    rt::Runtime runtime({.worker_threads = 0});
    // Gone before the runtime, so that the call left behind ends and the pool can stop.
    auto igd = std::make_unique<FakeIgd>(FakeIgd::Settings{.silent_control = true});
    runtime.block_on(silent_device(igd.get()));
    igd.reset();
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
