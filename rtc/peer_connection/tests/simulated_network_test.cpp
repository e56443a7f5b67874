// A viewer and a host through the public edge on the simulated network, in virtual time: every
// layer of the stack runs, only the sockets are simulated.
#include "quillmarsh/rtc/peer_connection/simulated_network.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/rtc/testing/event_log.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

using namespace std::chrono_literals;
using rtc::testing::EventLog;

const RtpCodecCapability kH264{"video/H264", 90000, 0,
                               "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

PeerConnectionParts parts() {
    PeerConnectionParts p;
    EXPECT_TRUE(p.media.register_codec({kH264, 102}, MediaKind::Video));
    EXPECT_TRUE(register_default_interceptors(p.media, p.interceptors));
    return p;
}

struct FromViewer {
    std::optional<PeerEvent> event;
};
struct FromHost {
    std::optional<PeerEvent> event;
};

struct Pair {
    std::shared_ptr<PeerConnection> viewer, host;
    EventLog viewer_events, host_events;
};

void trickle(const PeerEvent& event, PeerConnection& to) {
    auto* gathered = std::get_if<IceCandidateGathered>(&event);
    if (!gathered) return;
    auto init = gathered->candidate.to_json();
    ASSERT_TRUE(init);
    EXPECT_TRUE(to.add_ice_candidate(*init));
}

// Follows both sides' events as their sessions would, handing candidates across, until `done`
// holds; false when the limit (virtual time) passes or a side's events end first.
runtime::awaitable<bool> follow(Pair& pair, std::function<bool()> done, runtime::Duration limit) {
    const auto end = runtime::now() + limit;
    while (!done()) {
        auto next = co_await runtime::select(runtime::as<FromViewer>(pair.viewer->events().recv()),
                                             runtime::as<FromHost>(pair.host->events().recv()), runtime::sleep_until(end));
        if (std::holds_alternative<runtime::Elapsed>(next)) co_return false;
        if (auto* from = std::get_if<FromViewer>(&next)) {
            if (!from->event) co_return false;
            trickle(*from->event, *pair.host);
            pair.viewer_events.record(std::move(*from->event));
        } else if (auto* from = std::get_if<FromHost>(&next)) {
            if (!from->event) co_return false;
            trickle(*from->event, *pair.viewer);
            pair.host_events.record(std::move(*from->event));
        }
    }
    co_return true;
}

runtime::awaitable<void> connect_talk_and_lose_the_path(SimulatedNetwork* network) {
    auto factory = network->factory();
    auto viewer = co_await factory(parts());
    auto host = co_await factory(parts());
    CO_ASSERT_TRUE(viewer && host);
    Pair pair{*viewer, *host, {}, {}};
    CO_ASSERT_TRUE(pair.viewer->add_transceiver(MediaKind::Video, {sdp::Direction::RecvOnly}));
    auto control = pair.viewer->create_data_channel("control");
    CO_ASSERT_TRUE(control);
    auto offer = pair.viewer->create_offer();
    CO_ASSERT_TRUE(offer && pair.viewer->set_local_description(*offer) && pair.host->set_remote_description(*offer));
    auto answer = pair.host->create_answer();
    CO_ASSERT_TRUE(answer && pair.host->set_local_description(*answer) && pair.viewer->set_remote_description(*answer));

    const auto connected = [&] {
        return pair.viewer_events.state() == PeerConnectionState::Connected &&
               pair.host_events.state() == PeerConnectionState::Connected && !pair.host_events.remote_channels.empty() &&
               !pair.viewer_events.opened.empty();
    };
    CO_ASSERT_TRUE(co_await follow(pair, connected, 10s));
    CO_ASSERT_TRUE((*control)->send_text("hello"));
    auto hello = co_await pair.host_events.remote_channels[0]->read();
    CO_ASSERT_TRUE(hello);
    EXPECT_EQ(std::string(hello->data.begin(), hello->data.end()), "hello");
    // A sender that must not outrun the link waits until its buffer drains to the threshold.
    (*control)->set_buffered_amount_low_threshold(1024);
    const std::vector<std::uint8_t> large(256 * 1024, 0x51);
    CO_ASSERT_TRUE((*control)->send(large));
    EXPECT_GT((*control)->buffered_amount(), 1024u);
    auto drained = co_await runtime::timeout(5s, (*control)->buffered_amount_low());
    CO_ASSERT_TRUE(drained.has_value());
    EXPECT_LE((*control)->buffered_amount(), 1024u);

    // A path that dies: disconnected after 5 s, failed with its error after 25 s, in virtual time.
    network->set_cut(true);
    const auto cut_at = runtime::now();
    CO_ASSERT_TRUE(co_await follow(pair, [&] { return pair.viewer_events.state() == PeerConnectionState::Failed; }, 60s));
    EXPECT_GE(runtime::now() - cut_at, 24s);  // 25 s after the last answer, which came just before the cut
    EXPECT_EQ(pair.viewer_events.states[pair.viewer_events.states.size() - 2], PeerConnectionState::Disconnected);
    CO_ASSERT_TRUE(pair.viewer_events.failure.has_value());
    EXPECT_EQ(pair.viewer_events.failure->chain_text(), "ICE failed");

    co_await pair.viewer->close();
    co_await pair.host->close();
    EXPECT_EQ(pair.host->connection_state(), PeerConnectionState::Closed);
}

TEST(SimulatedNetwork, AViewerAndAHostConnectTalkAndLoseThePathInVirtualTime) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime runtime({.worker_threads = 0});
    SimulatedNetwork network({.latency = 20ms});
    runtime.block_on(connect_talk_and_lose_the_path(&network));
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
