// Claiming the host's UDP port, on the virtual clock.

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/host_port.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;

rtc::net::IpAddress ip(const char* text) { return *rtc::net::IpAddress::parse(text); }

struct Probes {
    std::optional<rtc::net::IpAddress> local = ip("192.168.1.10");
    std::vector<BindAttempt> answers;  // the last repeats
    int attempts = 0;

    HostPortProbes get() {
        return HostPortProbes{.local_ipv4 = [this] { return local; },
                              .try_bind = [this](const rtc::net::SocketAddress&) {
                                  const auto& answer = answers[std::min<std::size_t>(attempts, answers.size() - 1)];
                                  ++attempts;
                                  return answer;
                              }};
    }
};

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

rt::awaitable<void> hold_lock(port_mapping::PortMappingState& state, rt::Duration for_how_long) {
    auto guard = co_await state.port_lock.lock();
    co_await rt::sleep(for_how_long);
}

TEST(HostPort, ClaimsTheFreePortAndCountsTheUse) {
    port_mapping::PortMappingState state;
    Probes probes{.answers = {{BindOutcome::Bound, {}}}};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto claim = co_await claim_host_port(state, probes.get());
        EXPECT_TRUE(claim);
        if (!claim) co_return;
        EXPECT_EQ(claim->address.to_string(), "192.168.1.10:47821");
        EXPECT_EQ(state.port_users.load(), 1u);
        EXPECT_TRUE(state.port_lock.try_lock());  // released in every case
    });
    EXPECT_EQ(state.port_users.load(), 0u);
}

TEST(HostPort, ALockHeldForThreeSecondsGivesUpAfterTwoAndAHalf) {
    port_mapping::PortMappingState state;
    Probes probes{.answers = {{BindOutcome::Bound, {}}}};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto holder = rt::spawn(hold_lock(state, 3s));
        co_await rt::yield_now();
        const auto start = rt::now();
        auto claim = co_await claim_host_port(state, probes.get());
        EXPECT_FALSE(claim);
        EXPECT_EQ(rt::now() - start, 2500ms);
        EXPECT_EQ(probes.attempts, 0);
        (void)co_await holder.join();
    });
    EXPECT_EQ(state.port_users.load(), 0u);
}

TEST(HostPort, APortTakenByAnotherProgramIsTriedTwentyTimes) {
    port_mapping::PortMappingState state;
    Probes probes{.answers = {{BindOutcome::InUse, {}}}};
    log::Capture capture{log::Filter(log::Level::Debug)};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        const auto start = rt::now();
        auto claim = co_await claim_host_port(state, probes.get());
        EXPECT_FALSE(claim);
        EXPECT_EQ(rt::now() - start, 200ms);
    });
    EXPECT_EQ(probes.attempts, 20);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].target, "quillmarsh_host::port_mapping");
    EXPECT_EQ(capture.records()[0].message, "UDP 192.168.1.10:47821 is in use by another program");
    EXPECT_EQ(state.port_users.load(), 0u);
}

TEST(HostPort, FreedOnTheThirdAttempt) {
    port_mapping::PortMappingState state;
    Probes probes{.answers = {{BindOutcome::InUse, {}}, {BindOutcome::InUse, {}}, {BindOutcome::Bound, {}}}};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto claim = co_await claim_host_port(state, probes.get());
        EXPECT_TRUE(claim);
    });
    EXPECT_EQ(probes.attempts, 3);
}

TEST(HostPort, OtherBindErrorsAndNoAddressMakeNoClaim) {
    port_mapping::PortMappingState state;
    Probes failing{.answers = {{BindOutcome::Failed, "Permission denied"}}};
    Probes no_address{.local = std::nullopt, .answers = {{BindOutcome::Bound, {}}}};
    log::Capture capture{log::Filter(log::Level::Debug)};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        EXPECT_FALSE(co_await claim_host_port(state, failing.get()));
        EXPECT_FALSE(co_await claim_host_port(state, no_address.get()));
    });
    EXPECT_EQ(failing.attempts, 1);
    EXPECT_EQ(no_address.attempts, 0);
    EXPECT_EQ(capture.count("cannot bind UDP 192.168.1.10:47821: Permission denied"), 1u);
}

TEST(HostPort, TheRealSocketBindsALoopbackPort) {
    // A bound port of our own is "in use" for a second bind.
    auto probes = HostPortProbes::system();
    const rtc::net::SocketAddress any_port{rtc::net::IpAddress::loopback(rtc::net::Family::V4), 0};
    EXPECT_EQ(probes.try_bind(any_port).outcome, BindOutcome::Bound);
}

struct AnnouncementCase {
    const char* name;
    std::optional<port_mapping::RouterMapping> mapping;
    std::uint8_t finding;
    bool mapped;
    bool forwarded_by_hand;
};

class AnnouncementTest : public ::testing::TestWithParam<AnnouncementCase> {};

TEST_P(AnnouncementTest, FollowsTheRouterMappingAndFinding) {
    const AnnouncementCase& c = GetParam();
    port_mapping::PortMappingState state;
    state.set_mapping(c.mapping);
    state.finding = c.finding;
    auto a = announcement_for(state, {ip("192.168.1.10"), 47821});
    EXPECT_EQ(a.mapped_address.has_value(), c.mapped);
    EXPECT_EQ(a.forwarded_by_hand, c.forwarded_by_hand);
    EXPECT_FALSE(a.announced);
}

const port_mapping::RouterMapping kOurs{{ip("192.168.1.10"), 47821}, {ip("203.0.114.7"), 40001}};
const port_mapping::RouterMapping kOther{{ip("192.168.1.11"), 47821}, {ip("203.0.114.7"), 40001}};

INSTANTIATE_TEST_SUITE_P(Cases, AnnouncementTest,
                         ::testing::Values(AnnouncementCase{"OurMapping", kOurs, port_mapping::kRouterPublic, true, false},
                                           AnnouncementCase{"NoMappingNoFinding", std::nullopt, 0, false, true},
                                           AnnouncementCase{"OtherMapping", kOther, port_mapping::kRouterPublic, false, true},
                                           AnnouncementCase{"BehindAnotherNat", std::nullopt, port_mapping::kRouterBehindNat,
                                                            false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh::host::session
