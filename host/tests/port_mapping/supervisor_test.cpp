// The supervisor's cycles on the virtual clock, against a fake PCP gateway on loopback and a
// scripted inbound probe; and the release of what it mapped.

#include <gtest/gtest.h>

#include "fake_gateway.hpp"
#include "fake_igd.hpp"
#include "port_mapping/release.hpp"
#include "port_mapping/router_port_mapping.hpp"
#include "port_mapping/supervisor.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "support/recorded_log.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
using boost::asio::ip::udp;
using testing::Bytes;
using testing::FakeGateway;

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

std::uint32_t get32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Grants every PCP request on 100.128.0.1:47821 for 40 s; answers nothing else.
std::vector<Bytes> grant_pcp(const Bytes& request, const udp::endpoint&) {
    if (request.size() != 60) return {};
    Bytes answer = request;
    answer[1] = 0x81;
    answer[4] = answer[5] = answer[6] = 0;
    answer[7] = get32(request, 4) == 0 ? 0 : 40;
    const Bytes address{100, 128, 0, 1};
    std::copy(address.begin(), address.end(), answer.begin() + 56);
    return {answer};
}

struct ProbeScript {
    std::vector<std::optional<InboundProbeResult>> answers;  // the last repeats
    std::vector<rt::Instant> starts;
};

rt::awaitable<std::optional<InboundProbeResult>> scripted_probe(std::shared_ptr<ProbeScript> script) {
    const std::size_t n = script->starts.size();
    script->starts.push_back(rt::now());
    co_return script->answers[std::min(n, script->answers.size() - 1)];
}

SupervisorServices services_for(std::uint16_t gateway_port, std::shared_ptr<ProbeScript> script) {
    return SupervisorServices{
        .network =
            AttemptNetwork{
                .local_ipv4 = [] { return rtc::net::IpAddress::parse("127.0.0.1"); },
                .default_gateway = [] { return rtc::net::IpAddress::parse("127.0.0.1"); },
                .gateway_port = gateway_port,
                // Nobody answers the search here.
                .upnp = UpnpOptions{.search_target = {*rtc::net::IpAddress::parse("127.0.0.1"), 9}},
                .random_unit = [] { return 0.5; },
            },
        .probe = [script](rtc::net::IpAddress) { return scripted_probe(script); },
        .local_addresses = [] { return std::vector<LocalAddress>{}; },
        .wall_ms = [] { return std::uint64_t{1765843200000}; },
    };
}

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

rt::awaitable<void> renews_after_thirty_seconds(PortMappingState* state) {
    FakeGateway::Answer answer = grant_pcp;
    auto gateway = co_await FakeGateway::start(std::move(answer));
    auto script = std::make_shared<ProbeScript>(ProbeScript{.answers = {std::nullopt}});
    RouterPortMapping mapping(state, services_for(gateway->port(), script));
    mapping.start("device-1");
    co_await rt::sleep(29s);
    EXPECT_EQ(gateway->requests().size(), 1u);
    EXPECT_EQ(mapping.reachability().state, "anywhere");
    EXPECT_EQ(mapping.reachability().public_address, "100.128.0.1:47821");
    EXPECT_EQ(state->finding.load(), kRouterPublic);
    mapping.start("device-1");  // a second start renews what the first one holds
    co_await rt::sleep(2s);
    mapping.start("device-1");
    co_await rt::sleep(31s);
    const auto& requests = gateway->requests();
    EXPECT_EQ(requests.size(), 4u);
    const MappingNonce nonce = derive_mapping_nonce("device-1");
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_TRUE(std::equal(nonce.begin(), nonce.end(), requests[i].bytes.begin() + 24)) << i;
    }
    if (requests.size() >= 2) {
        EXPECT_EQ(Bytes(requests[1].bytes.begin() + 42, requests[1].bytes.begin() + 44), (Bytes{0xBA, 0xCD}));
        EXPECT_EQ(Bytes(requests[1].bytes.begin() + 56, requests[1].bytes.end()), (Bytes{100, 128, 0, 1}));
    }
    if (requests.size() == 4) EXPECT_EQ(requests[3].at - requests[2].at, 30s);
    EXPECT_TRUE(script->starts.empty());  // nothing to probe while mapped
    co_await mapping.release();
    EXPECT_EQ(get32(gateway->requests().back().bytes, 4), 0u);
    EXPECT_FALSE(state->held_mapping());
    EXPECT_EQ(mapping.reachability().state, "anywhere");  // the last published status stays
}

TEST(Supervisor, RenewsTheHeldMappingWithItsNonceAndLogsTheTextOnce) {
    host::testing::ScopedEnv mapping_on("QUILLMARSH_DISABLE_PORT_MAPPING", std::nullopt);
    host::testing::RecordedLog log(log::Level::Debug);
    PortMappingState state;
    on_virtual_clock([&state] { return renews_after_thirty_seconds(&state); });
    // Each task logs its first text; the renewal in the last one repeats nothing.
    const std::string reachable = "reachable from other networks via PCP at 100.128.0.1:47821";
    EXPECT_EQ(log.messages(log::Level::Info), (std::vector<std::string>{reachable, reachable, reachable,
                                                                        "router no longer forwards UDP 100.128.0.1:47821"}));
}

rt::awaitable<void> open_verdict_is_cached(PortMappingState* state) {
    auto script = std::make_shared<ProbeScript>(ProbeScript{
        .answers = {InboundProbeResult(ProbeOpen{*rtc::net::SocketAddress::parse("198.18.0.9:61000")}),
                    InboundProbeResult(ProbeNoAnswer{})}});
    auto supervisor = port_mapping_supervisor(state, services_for(9, script), MappingNonce{}, false);
    rt::JoinHandle<void> task = rt::spawn(std::move(supervisor));
    co_await rt::sleep(301s);
    task.abort();
    EXPECT_EQ(script->starts.size(), 2u);
    if (script->starts.size() == 2) EXPECT_EQ(script->starts[1] - script->starts[0], 300s);
    const auto status = state->reachability();
    EXPECT_EQ(status.state, "anywhere");
    EXPECT_EQ(status.method, "open");
    EXPECT_EQ(status.public_address, "198.18.0.9:61000");
    EXPECT_EQ(status.checked_at_ms, 1765843200000u);
}

TEST(Supervisor, TurnedOffStillProbesAndCachesAnOpenVerdictFor300Seconds) {
    PortMappingState state;
    on_virtual_clock([&state] { return open_verdict_is_cached(&state); });
}

TEST(Supervisor, TheSwitchTurnsMappingOffAlsoWhenEmpty) {
    {
        host::testing::ScopedEnv off("QUILLMARSH_DISABLE_PORT_MAPPING", "");
        EXPECT_FALSE(port_mapping_enabled());
    }
    host::testing::ScopedEnv absent("QUILLMARSH_DISABLE_PORT_MAPPING", std::nullopt);
    EXPECT_TRUE(port_mapping_enabled());
}

TEST(Supervisor, TheNonceFollowsTheDevice) {
    EXPECT_EQ(derive_mapping_nonce("device-1"), derive_mapping_nonce("device-1"));
    EXPECT_NE(derive_mapping_nonce("device-1"), derive_mapping_nonce("device-2"));
}

rt::awaitable<void> release_cases(PortMappingState* state) {
    const rt::Instant start = rt::now();
    co_await release_held_mapping(state);  // nothing held
    EXPECT_EQ(rt::now(), start);
    FakeGateway::Answer silence = [](const Bytes&, const udp::endpoint&) { return std::vector<Bytes>{}; };
    auto gateway = co_await FakeGateway::start(std::move(silence));
    const rtc::net::SocketAddress gateway_address{ip("127.0.0.1"), gateway->port()};
    state->set_held_mapping(PortMapping{.gateway = NatPmpGateway{gateway_address},
                                        .internal = {ip("127.0.0.1"), 47821},
                                        .external = {ip("100.128.0.1"), 47821},
                                        .method = MappingMethod::NatPmp});
    co_await release_held_mapping(state);
    EXPECT_EQ(rt::now() - start, 750ms);
    EXPECT_EQ(gateway->requests().size(), 2u);
    if (!gateway->requests().empty()) {
        EXPECT_EQ(gateway->requests()[0].bytes, (Bytes{0, 1, 0, 0, 0xBA, 0xCD, 0, 0, 0, 0, 0, 0}));
    }
    testing::FakeIgd igd({});
    const std::string location = igd.location();
    std::function<Result<UpnpDevice>()> describe = [location] { return describe_upnp_gateway(location); };
    auto device = co_await rt::blocking(std::move(describe));
    EXPECT_TRUE(device);
    if (!device) co_return;
    state->set_held_mapping(PortMapping{.gateway = *device,
                                        .internal = {ip("127.0.0.1"), 47821},
                                        .external = {ip("100.128.0.1"), 47822},
                                        .method = MappingMethod::Upnp});
    co_await release_held_mapping(state);
    EXPECT_EQ(igd.actions(), (std::vector<std::string>{"DeletePortMapping:47822"}));
}

TEST(Release, NothingHeldNothingSentAndEachProtocolsDeletion) {
    host::testing::RecordedLog log(log::Level::Debug);
    PortMappingState state;
    on_virtual_clock([&state] { return release_cases(&state); });
    EXPECT_EQ(log.messages(log::Level::Debug),
              (std::vector<std::string>{"router did not confirm removing the port mapping; its lease ends by itself"}));
    EXPECT_EQ(log.messages(log::Level::Info), (std::vector<std::string>{"router no longer forwards UDP 100.128.0.1:47822"}));
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping

namespace quillmarsh::host::port_mapping {
namespace {

// The removal is a blocking call, which the virtual clock does not pass by itself: once the device
// holds the request, the test moves the clock to the one timer the release waits on.
rt::awaitable<void> release_on_silent_device(PortMappingState* state, testing::FakeIgd* igd, rt::VirtualClock* clock) {
    const std::string location = igd->location();
    std::function<Result<UpnpDevice>()> describe = [location] { return describe_upnp_gateway(location); };
    auto device = co_await rt::blocking(std::move(describe));
    EXPECT_TRUE(device);
    if (!device) co_return;
    state->set_held_mapping(PortMapping{.gateway = *device,
                                        .internal = {ip("127.0.0.1"), 47821},
                                        .external = {ip("100.128.0.1"), 47821},
                                        .method = MappingMethod::Upnp});
    const rt::Instant start = rt::now();
    rt::JoinHandle<void> release = rt::spawn(release_held_mapping(state));
    // Read beside the device, before the removal call's own socket time-out could end it.
    std::function<std::optional<rt::Instant>()> timer_while_held = [igd, clock]() -> std::optional<rt::Instant> {
        if (!quillmarsh::testing::eventually([igd] { return igd->held_requests() == 1; })) return std::nullopt;
        return clock->next_timer();
    };
    // A release that waits for the device until it answers has no timer here.
    const std::optional<rt::Instant> limit = co_await rt::blocking(std::move(timer_while_held));
    EXPECT_EQ(limit, start + 1500ms);
    if (limit != start + 1500ms) co_return;
    clock->advance(1500ms);
    const Result<void> released = co_await release.join();
    EXPECT_TRUE(released);
    EXPECT_EQ(igd->held_requests(), 1u);  // given up while the device still holds it
}

TEST(Release, ASilentUpnpDeviceIsGivenUpAfterOneAndAHalfSeconds) {
    host::testing::RecordedLog log(log::Level::Debug);
    PortMappingState state;
    rt::VirtualClock clock;
    rt::Runtime runtime({.worker_threads = 0});
    auto igd = std::make_unique<testing::FakeIgd>(testing::FakeIgd::Settings{.silent_control = true});
    runtime.block_on(release_on_silent_device(&state, igd.get(), &clock));
    igd.reset();
    EXPECT_EQ(log.messages(log::Level::Debug),
              (std::vector<std::string>{"router did not confirm removing the port mapping; its lease ends by itself"}));
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
