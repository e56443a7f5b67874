// The inbound probe against a fake RFC 5780 STUN server on loopback (its other address is
// 127.0.0.2), on the virtual clock.

#include <gtest/gtest.h>

#include "fake_gateway.hpp"
#include "port_mapping/inbound_probe.hpp"

namespace quillmarsh::host::port_mapping {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
using boost::asio::ip::udp;
using testing::Bytes;
using testing::FakeGateway;

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

enum class ChangedAnswer { FromOtherAddress, FromPrimary, None };

struct ServerScript {
    bool answers = true;
    bool other_address = true;
    ChangedAnswer changed = ChangedAnswer::FromOtherAddress;
};

rtc::net::SocketAddress to_address(const udp::endpoint& endpoint) {
    const auto b = endpoint.address().to_v4().to_bytes();
    return {rtc::net::IpAddress::v4({b[0], b[1], b[2], b[3]}), endpoint.port()};
}

std::vector<Bytes> stun_answer(const ServerScript& script, const std::shared_ptr<udp::socket>& other, const Bytes& request,
                               const udp::endpoint& from) {
    auto parsed = rtc::stun::Message::parse(request);
    if (!script.answers || !parsed) return {};
    auto answer = rtc::stun::Message::response_to(*parsed, rtc::stun::Class::Success);
    answer.add_xor_address(rtc::stun::attr::kXorMappedAddress, to_address(from));
    if (script.other_address) answer.add(0x802C, Bytes{0, 1, 0x0D, 0x97, 198, 18, 0, 2});
    const Bytes bytes = answer.encode();
    if (!parsed->has(0x0003)) return {bytes};
    if (script.changed == ChangedAnswer::FromPrimary) return {bytes};
    if (script.changed == ChangedAnswer::FromOtherAddress) {
        boost::system::error_code ignored;
        other->send_to(boost::asio::buffer(bytes), from, 0, ignored);
    }
    return {};
}

struct ProbeRun {
    std::optional<InboundProbeResult> verdict;
    rt::Duration took{};
    std::size_t datagrams = 0;
};

rt::awaitable<ProbeRun> probe_once(ServerScript script, bool resolvable, PortMappingState* state, std::uint16_t local_port) {
    auto executor = co_await boost::asio::this_coro::executor;
    auto other = std::make_shared<udp::socket>(executor, udp::endpoint(boost::asio::ip::make_address_v4("127.0.0.2"), 0));
    FakeGateway::Answer answer = [script, other](const Bytes& request, const udp::endpoint& from) {
        return stun_answer(script, other, request, from);
    };
    auto server = co_await FakeGateway::start(std::move(answer));
    InboundProbeSettings settings{
        .server_names = {"stun.test"},
        .server_port = server->port(),
        .local_port = local_port,
        .lookup = [resolvable](const std::string&) {
            return resolvable ? std::vector<rtc::net::IpAddress>{*rtc::net::IpAddress::parse("127.0.0.1")}
                              : std::vector<rtc::net::IpAddress>{};
        },
    };
    const rt::Instant start = rt::now();
    auto probing = run_inbound_probe(state, std::move(settings), ip("127.0.0.1"));
    ProbeRun run;
    run.verdict = co_await std::move(probing);
    run.took = rt::now() - start;
    co_await rt::sleep(1ms);
    run.datagrams = server->requests().size();
    co_return run;
}

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

ProbeRun run_probe(ServerScript script, bool resolvable = true) {
    PortMappingState state;
    ProbeRun run;
    on_virtual_clock([&]() -> rt::awaitable<void> { run = co_await probe_once(script, resolvable, &state, 0); });
    return run;
}

TEST(InboundProbe, OpenWhenTheChangedAnswerComesFromTheOtherAddress) {
    const ProbeRun run = run_probe({});
    ASSERT_TRUE(run.verdict);
    const auto* open = std::get_if<ProbeOpen>(&*run.verdict);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->mapped.ip, ip("127.0.0.1"));
    EXPECT_LT(run.took, 250ms);
}

TEST(InboundProbe, FilteredWhenTheServerIgnoresChangeRequest) {
    const ProbeRun run = run_probe({.changed = ChangedAnswer::FromPrimary});
    ASSERT_TRUE(run.verdict);
    EXPECT_TRUE(std::holds_alternative<ProbeFiltered>(*run.verdict));
    EXPECT_EQ(run.took, 1250ms);
    EXPECT_EQ(run.datagrams, 2u);  // answered B is not sent again
}

TEST(InboundProbe, WithoutOtherAddressTheNextServerAtOnce) {
    const ProbeRun run = run_probe({.other_address = false, .changed = ChangedAnswer::None});
    ASSERT_TRUE(run.verdict);
    EXPECT_TRUE(std::holds_alternative<ProbeNoAnswer>(*run.verdict));
    EXPECT_LT(run.took, 250ms);
}

TEST(InboundProbe, ASilentServerGetsSixDatagramsIn1250Milliseconds) {
    const ProbeRun run = run_probe({.answers = false});
    ASSERT_TRUE(run.verdict);
    EXPECT_TRUE(std::holds_alternative<ProbeNoAnswer>(*run.verdict));
    EXPECT_EQ(run.took, 1250ms);
    EXPECT_EQ(run.datagrams, 6u);
}

TEST(InboundProbe, NoNamesResolvedSendsNothing) {
    const ProbeRun run = run_probe({}, false);
    EXPECT_FALSE(run.verdict);
    EXPECT_EQ(run.datagrams, 0u);
}

rt::awaitable<void> session_takes_the_port(PortMappingState* state, std::uint16_t port) {
    auto probing = probe_once({.answers = false}, true, state, port);
    rt::JoinHandle<ProbeRun> probe = rt::spawn(std::move(probing));
    co_await rt::sleep(100ms);
    state->port_wanted.notify_waiters();
    auto guard = co_await state->port_lock.lock_for(2500ms);
    EXPECT_TRUE(guard);
    udp::socket again(co_await boost::asio::this_coro::executor);
    boost::system::error_code error;
    again.open(udp::v4());
    again.bind(udp::endpoint(boost::asio::ip::address_v4::loopback(), port), error);
    EXPECT_FALSE(error) << error.message();  // the probe let go of the port
    guard.reset();
    auto finished = co_await probe.join();
    EXPECT_TRUE(finished && !finished->verdict);
    if (finished) EXPECT_EQ(finished->took, 100ms);
}

TEST(InboundProbe, AStartingSessionFreesThePortAtOnce) {
    std::uint16_t port = 0;
    {
        boost::asio::io_context context;
        udp::socket probe(context, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        port = probe.local_endpoint().port();
    }
    PortMappingState state;
    on_virtual_clock([&] { return session_takes_the_port(&state, port); });
}

TEST(InboundBindingProbe, PlainAndChangedRequests) {
    const BindingProbe plain = inbound_binding_probe(false);
    const BindingProbe changed = inbound_binding_probe(true);
    EXPECT_EQ(plain.bytes.size(), 20u);
    ASSERT_EQ(changed.bytes.size(), 28u);
    EXPECT_NE(plain.transaction_id, changed.transaction_id);
    EXPECT_EQ(Bytes(changed.bytes.begin() + 20, changed.bytes.end()), (Bytes{0, 3, 0, 4, 0, 0, 0, 6}));
    EXPECT_EQ(Bytes(plain.bytes.begin(), plain.bytes.begin() + 8), (Bytes{0, 1, 0, 0, 0x21, 0x12, 0xA4, 0x42}));
}

}  // namespace
}  // namespace quillmarsh::host::port_mapping
