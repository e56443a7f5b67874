// The establish watchdog and the connection monitor, on the virtual clock.

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/connection_watch.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

struct WatchdogCase {
    const char* name;
    std::optional<rt::Duration> connect_at;
    std::optional<rt::Duration> disconnect_at;
    std::optional<rt::Duration> close_at;
    bool ends;
};

class EstablishWatchdogTest : public ::testing::TestWithParam<WatchdogCase> {};

rt::awaitable<void> set_after(rt::Duration at, SharedConnectionPhase phase, ConnectionPhase value) {
    co_await rt::sleep(at);
    phase->store(value);
}
rt::awaitable<void> end_after(rt::Duration at, std::shared_ptr<std::atomic<bool>> ending) {
    co_await rt::sleep(at);
    ending->store(true);
}

TEST_P(EstablishWatchdogTest, EndsOnlyASessionThatNeverConnected) {
    const WatchdogCase& c = GetParam();
    log::Capture capture{log::Filter(log::Level::Info)};
    std::vector<std::string> ended;
    rt::Duration finished_after{};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto phase = make_connection_phase();
        auto ending = std::make_shared<std::atomic<bool>>(false);
        auto [tx, rx] = rt::bounded<std::string>(8);
        std::vector<rt::JoinHandle<void>> steps;
        if (c.connect_at) steps.push_back(rt::spawn(set_after(*c.connect_at, phase, ConnectionPhase::Connected)));
        if (c.disconnect_at) steps.push_back(rt::spawn(set_after(*c.disconnect_at, phase, ConnectionPhase::Interrupted)));
        if (c.close_at) steps.push_back(rt::spawn(end_after(*c.close_at, ending)));
        const auto start = rt::now();
        co_await establish_watchdog("s1", kEstablishTimeout, phase, ending, std::move(tx));
        finished_after = rt::now() - start;
        while (auto id = rx.try_recv()) ended.push_back(*id);
    });
    EXPECT_EQ(finished_after, 20s);
    EXPECT_EQ(ended, c.ends ? std::vector<std::string>{"s1"} : std::vector<std::string>{});
    EXPECT_EQ(capture.count("peer connection not established within 20s"), c.ends ? 1u : 0u);
    if (c.ends) {
        ASSERT_EQ(capture.records().size(), 1u);
        ASSERT_EQ(capture.records()[0].fields.size(), 1u);
        EXPECT_EQ(capture.records()[0].fields[0].name, "session");
        EXPECT_EQ(capture.records()[0].fields[0].value, "s1");
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, EstablishWatchdogTest,
                         ::testing::Values(WatchdogCase{"NeverConnected", std::nullopt, std::nullopt, std::nullopt, true},
                                           WatchdogCase{"ConnectedThenLost", 5s, 10s, std::nullopt, false},
                                           WatchdogCase{"ClosedAtThreeSeconds", std::nullopt, std::nullopt, 3s, false}),
                         [](const auto& info) { return std::string(info.param.name); });

pc::StatsReport selected(std::optional<double> rtt) {
    pc::CandidatePairStats pair{.id = "CP1", .local_candidate_id = "L1", .remote_candidate_id = "R1"};
    pair.current_round_trip_time = rtt;
    pc::CandidateStats local{.id = "L1", .address = "192.168.1.10"};
    pc::CandidateStats remote{.id = "R1", .remote = true, .address = "192.168.1.20"};
    return pc::StatsReport{{pc::TransportStats{.id = "T01", .selected_candidate_pair_id = "CP1"}, pair, local, remote}};
}

struct MonitorCase {
    const char* name;
    // The report of each poll (the last repeats).
    std::vector<pc::StatsReport> polls;
    bool after_reconnect;
    rt::Duration lasts;
    std::string line;
};

class ConnectionMonitorTest : public ::testing::TestWithParam<MonitorCase> {};

TEST_P(ConnectionMonitorTest, LogsOneLine) {
    const MonitorCase& c = GetParam();
    log::Capture capture{log::Filter(log::Level::Info)};
    std::size_t polls = 0;
    rt::Duration lasted{};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        StatsSource stats = [&] { return c.polls[std::min(polls++, c.polls.size() - 1)]; };
        const auto start = rt::now();
        co_await connection_monitor("s1", stats, c.after_reconnect);
        lasted = rt::now() - start;
    });
    EXPECT_EQ(lasted, c.lasts);
    ASSERT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, c.line);
    EXPECT_EQ(capture.records()[0].target, "quillmarsh_host::session");
}

const std::string kDirect =
    "direct \xC2\xB7 this computer host/udp/IPv4 \xC2\xB7 viewer host/udp/IPv4 same network \xC2\xB7 ";

INSTANTIATE_TEST_SUITE_P(
    Polls, ConnectionMonitorTest,
    ::testing::Values(
        MonitorCase{"MeasuredAtOnce", {selected(0.0234)}, false, 0ms, "connection path: " + kDirect + "rtt 23 ms"},
        MonitorCase{"MeasuredOnTheThirdPoll", {pc::StatsReport{}, selected(std::nullopt), selected(0.010)}, true, 500ms,
                    "connection path after reconnect: " + kDirect + "rtt 10 ms"},
        MonitorCase{"NeverMeasuredAtTheDeadline", {selected(0.0)}, false, 5s, "connection path: " + kDirect + "rtt unknown"},
        MonitorCase{"KeptPathOutlivesAnEmptyPoll", {selected(std::nullopt), pc::StatsReport{}}, false, 5s,
                    "connection path: " + kDirect + "rtt unknown"},
        MonitorCase{"NoPairAtAll", {pc::StatsReport{}}, false, 5s, "connection path unknown: no candidate pair selected yet"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh::host::session
