// The session event loop on a fake peer connection, in virtual time: one story per behaviour.

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/media_setup.hpp"
#include "quillmarsh/json/record.hpp"
#include "session/peer_event_task.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;

// What the loop did, as its tasks and queues saw it.
struct Seen {
    std::vector<std::string> events;
    std::vector<std::string> channel_messages;
    std::size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
};

rt::awaitable<void> record_task(std::shared_ptr<Seen> seen, std::string name) {
    seen->events.push_back("start " + name);
    co_await rt::sleep(24h);
}

rt::awaitable<void> read_channel(std::shared_ptr<Seen> seen, ChannelHandle channel) {
    seen->events.push_back("serve " + channel->label());
    while (auto message = co_await channel->read()) {
        seen->channel_messages.emplace_back(message->data.begin(), message->data.end());
    }
}

rt::awaitable<void> run_monitor(std::shared_ptr<Seen> seen, bool after_reconnect) {
    seen->events.push_back(after_reconnect ? "monitor after reconnect" : "monitor");
    co_await rt::sleep(24h);
}

std::vector<records::SignalMessage> drain(rt::Receiver<records::SignalMessage>& signals) {
    std::vector<records::SignalMessage> all;
    while (auto s = signals.try_recv()) all.push_back(std::move(*s));
    return all;
}

// One loop on a fake connection, with its queues and the input worker's queue at hand.
struct LoopHarness {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<pc::FakePeerConnection> peer;
    rt::Receiver<records::SignalMessage> signals;
    rt::Receiver<std::string> ended;
    rt::Receiver<ports::InputRequest> input_requests;
    PeerEventInputs inputs;

    explicit LoopHarness(std::optional<CandidateAnnouncement> announcement = std::nullopt) {
        auto media = build_media_setup(config::EncoderPreference::Auto, {}, nullptr);
        pc::PeerConnectionParts parts;
        parts.media = media->media;
        parts.interceptors = media->interceptors;
        peer = pc::FakePeerConnection::create(std::move(parts));
        auto [signal_tx, signal_rx] = rt::bounded<records::SignalMessage>(64);
        auto [end_tx, end_rx] = rt::bounded<std::string>(8);
        auto [input_tx, input_rx] = rt::bounded<ports::InputRequest>(64);
        auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
        signals = std::move(signal_rx);
        ended = std::move(end_rx);
        input_requests = std::move(input_rx);
        auto seen_ref = seen;
        auto channel_task = [seen_ref](ChannelHandle channel) { return read_channel(seen_ref, std::move(channel)); };
        inputs = PeerEventInputs{
            .session_id = "s1",
            .peer = peer,
            .signal_outbox = signal_tx,
            .session_end = end_tx,
            .connection_phase = make_connection_phase(),
            .session_ending = std::make_shared<std::atomic<bool>>(false),
            .input = std::make_shared<input::InputService>(input_tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices),
            .control_watch = std::make_shared<ControlChannelWatch>(rt::watch<std::optional<ChannelHandle>>(std::nullopt).first),
            .video_channel = std::make_shared<VideoChannelState>(),
            .session_display = std::make_shared<display::SessionDisplay>(),
            .controls = std::make_shared<StreamControls>(),
            .announcement = announcement,
            .tasks = SessionTasks{.input = channel_task,
                                  .control = channel_task,
                                  .exchange = channel_task,
                                  .video_channel = channel_task,
                                  .motion = channel_task,
                                  .stream = [seen_ref] { return record_task(seen_ref, "stream"); },
                                  .monitor = [seen_ref](bool again) { return run_monitor(seen_ref, again); }},
        };
        inputs.controls->keyframe_requested->store(false);
    }

    std::vector<std::string> input_kinds() {
        std::vector<std::string> kinds;
        while (auto r = input_requests.try_recv()) {
            kinds.push_back(std::visit(
                [](const auto& request) -> std::string {
                    using T = std::decay_t<decltype(request)>;
                    if constexpr (std::is_same_v<T, ports::InputReleaseAll>) return "release all";
                    if constexpr (std::is_same_v<T, ports::InputReleaseHeld>) return "release held";
                    if constexpr (std::is_same_v<T, ports::InputWake>) return "wake " + std::to_string(request.epoch);
                    return "other";
                },
                *r));
        }
        return kinds;
    }

    template <class F>
    void run(F story) {
        rt::VirtualClock clock;
        clock.set_auto_advance(true);
        rt::Runtime runtime({.worker_threads = 0});
        runtime.block_on(story(*this));
    }
};

rt::awaitable<void> settle() { co_await rt::sleep(1ms); }

TEST(PeerEventLoop, FirstConnectedStartsMonitorAndStreamOnce) {
    LoopHarness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](LoopHarness& h) -> rt::awaitable<void> {
        auto loop = rt::spawn(peer_event_task(h.inputs));
        h.peer->set_connection_state(pc::PeerConnectionState::Connecting);
        h.peer->set_connection_state(pc::PeerConnectionState::Connected);
        co_await settle();
        h.peer->set_connection_state(pc::PeerConnectionState::Connecting);  // an ICE restart, say
        h.peer->set_connection_state(pc::PeerConnectionState::Connected);
        co_await settle();
        EXPECT_EQ(h.inputs.connection_phase->load(), ConnectionPhase::Connected);
        loop.abort();
    });
    EXPECT_EQ(h.seen->events, (std::vector<std::string>{"monitor", "start stream"}));
    EXPECT_EQ(capture.count("peer connection connected"), 2u);
    EXPECT_EQ(capture.count("peer connection connecting"), 2u);
}

TEST(PeerEventLoop, RecoveryWithinFifteenSecondsKeepsTheStream) {
    LoopHarness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](LoopHarness& h) -> rt::awaitable<void> {
        auto loop = rt::spawn(peer_event_task(h.inputs));
        h.peer->set_connection_state(pc::PeerConnectionState::Connected);
        co_await settle();
        h.peer->set_connection_state(pc::PeerConnectionState::Disconnected);
        co_await settle();
        EXPECT_EQ(h.inputs.connection_phase->load(), ConnectionPhase::Interrupted);
        co_await rt::sleep(14s);
        h.peer->set_connection_state(pc::PeerConnectionState::Connected);
        co_await rt::sleep(10s);
        EXPECT_TRUE(h.inputs.controls->keyframe_requested->load());
        EXPECT_FALSE(h.ended.try_recv());
        loop.abort();
    });
    EXPECT_EQ(h.seen->events, (std::vector<std::string>{"monitor", "start stream", "monitor after reconnect"}));
    EXPECT_EQ(capture.count("connection recovered"), 1u);
    EXPECT_EQ(h.input_kinds(), std::vector<std::string>{"release all"});
}

TEST(PeerEventLoop, TwoDisconnectsTenSecondsApartFailFifteenSecondsAfterTheFirst) {
    LoopHarness h;
    log::Capture capture{log::Filter(log::Level::Info)};
    rt::Duration failed_after{};
    h.run([&](LoopHarness& h) -> rt::awaitable<void> {
        auto loop = rt::spawn(peer_event_task(h.inputs));
        h.peer->set_connection_state(pc::PeerConnectionState::Connected);
        co_await settle();
        const auto start = rt::now();
        h.peer->set_connection_state(pc::PeerConnectionState::Disconnected);
        co_await rt::sleep(10s);
        h.peer->set_connection_state(pc::PeerConnectionState::Connecting);
        h.peer->set_connection_state(pc::PeerConnectionState::Disconnected);
        auto id = co_await h.ended.recv();
        failed_after = rt::now() - start;
        EXPECT_EQ(id, std::optional<std::string>("s1"));
        (void)co_await loop.join();
    });
    EXPECT_EQ(failed_after, 15s);
    EXPECT_EQ(capture.count("connection did not recover within 15s"), 1u);
}

TEST(PeerEventLoop, FailedRunsTheEndSequenceInOrderAndSendsTheIdOnce) {
    LoopHarness h;
    h.run([](LoopHarness& h) -> rt::awaitable<void> {
        auto loop = rt::spawn(peer_event_task(h.inputs));
        h.peer->set_connection_state(pc::PeerConnectionState::Connected);
        (void)h.peer->open_remote_data_channel("input");
        co_await settle();
        h.peer->set_connection_state(pc::PeerConnectionState::Failed, Error("ice failed"));
        h.peer->set_connection_state(pc::PeerConnectionState::Closed);
        (void)co_await loop.join();
        EXPECT_TRUE(h.inputs.session_ending->load());
        EXPECT_EQ(h.ended.try_recv(), std::optional<std::string>("s1"));
        EXPECT_FALSE(h.ended.try_recv());
    });
    EXPECT_EQ(h.input_kinds(), (std::vector<std::string>{"release held", "wake 1"}));
}

TEST(PeerEventLoop, ChannelsAreServedByLabelAndAMessageSentAtOpenArrives) {
    LoopHarness h;
    log::Capture capture{log::Filter(log::Level::Debug)};
    h.run([](LoopHarness& h) -> rt::awaitable<void> {
        auto loop = rt::spawn(peer_event_task(h.inputs));
        for (const char* label : {"exchange", "motion-v1", "input", "control", "Control", "video-v2", "video-v1"}) {
            auto channel = h.peer->open_remote_data_channel(label);
            if (std::string_view(label) == "input") channel->received({true, {'h', 'i'}});
        }
        co_await settle();
        auto current = h.inputs.control_watch->borrow();
        EXPECT_TRUE(current && (*current)->label() == "control");
        EXPECT_TRUE(h.inputs.video_channel->video_channel.has_value());
        loop.abort();
    });
    EXPECT_EQ(h.seen->events, (std::vector<std::string>{"serve exchange", "serve motion-v1", "serve input", "serve control",
                                                        "serve video-v1"}));
    EXPECT_EQ(h.seen->channel_messages, std::vector<std::string>{"hi"});
    EXPECT_EQ(capture.count("unexpected data channel Control"), 1u);
    EXPECT_EQ(capture.count("unexpected data channel video-v2"), 1u);
    EXPECT_EQ(capture.count("data channel input from the viewer"), 1u);
}

// The viewer asks for the video channel as soon as it sees it open, which can be before this loop does.
TEST(PeerEventLoop, AVideoChannelTheViewerAskedForBeforeItOpenedHereCarriesTheVideo) {
    for (const bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked for" : "not asked for");
        LoopHarness h;
        h.inputs.video_channel->asked_transport = asked ? "datachannel" : "rtp";
        h.run([](LoopHarness& h) -> rt::awaitable<void> {
            auto loop = rt::spawn(peer_event_task(h.inputs));
            h.peer->open_remote_data_channel("video-v1");
            co_await settle();
            loop.abort();
        });
        EXPECT_EQ(h.inputs.video_channel->video_on_channel.load(), asked);
        EXPECT_EQ(h.inputs.controls->keyframe_requested->load(), asked);
    }
}

TEST(PeerEventLoop, ARouterMappingFollowsTheLocalHostCandidate) {
    const rtc::net::SocketAddress local{*rtc::net::IpAddress::parse("192.168.1.10"), 47821};
    const rtc::net::SocketAddress mapped{*rtc::net::IpAddress::parse("203.0.114.7"), 40001};
    LoopHarness h(CandidateAnnouncement{.mapped_address = mapped, .local_address = local});
    log::Capture capture{log::Filter(log::Level::Info)};
    h.run([](LoopHarness& h) -> rt::awaitable<void> {
        auto loop = rt::spawn(peer_event_task(h.inputs));
        h.peer->gather(pc::IceCandidate{.foundation = "1", .priority = 2130706431, .address = "192.168.1.10", .port = 47821,
                                        .sdp_mid = "0"});
        co_await settle();
        auto sent = drain(h.signals);
        EXPECT_EQ(sent.size(), 2u);
        if (sent.size() == 2) {
            const auto* first = std::get_if<records::signal::Ice>(&sent[0]);
            const auto* second = std::get_if<records::signal::Ice>(&sent[1]);
            EXPECT_TRUE(first && second);
            if (first && second) {
                EXPECT_EQ(first->candidate.candidate, "candidate:1 1 udp 2130706431 192.168.1.10 47821 typ host");
                EXPECT_EQ(second->candidate.candidate,
                          "candidate:quillmarshpm 1 udp 1694498815 203.0.114.7 40001 typ srflx raddr 192.168.1.10 rport 47821");
                EXPECT_EQ(second->candidate.sdp_mid, std::optional<std::string>("0"));
                EXPECT_EQ(second->candidate.sdp_m_line_index, first->candidate.sdp_m_line_index);
                EXPECT_EQ(second->candidate.username_fragment, first->candidate.username_fragment);
            }
            EXPECT_TRUE(std::holds_alternative<records::signal::Ice>(sent[1]));
            EXPECT_EQ(records::signal_session_id(sent[1]), "s1");
        }
        loop.abort();
    });
    EXPECT_EQ(capture.count("announcing 203.0.114.7:40001 for the router's port mapping"), 1u);
}

}  // namespace
}  // namespace quillmarsh::host::session
