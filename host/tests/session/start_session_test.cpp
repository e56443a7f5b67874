// Setting up a session on a fake peer connection, and its control channel's first messages.

#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "ports/audio.hpp"
#include "session/host_session.hpp"

namespace quillmarsh::host::session {
namespace {

using namespace std::chrono_literals;
namespace rt = runtime;
namespace pc = rtc::peer_connection;

class OneDisplay final : public ports::Displays {
public:
    Result<std::vector<ports::MonitorInfo>> list_displays() override {
        return std::vector<ports::MonitorInfo>{{.index = 0, .name = "Synthetic display", .width = 1920, .height = 1080, .primary = true}};
    }
    bool has_all_displays_bounds(const std::vector<ports::MonitorInfo>&) override { return false; }
};

struct StartHarness {
    port_mapping::PortMappingState port_state;
    OneDisplay displays;
    std::vector<std::shared_ptr<pc::FakePeerConnection>> peers;
    std::vector<std::string> bind_addresses;
    rt::Receiver<ports::InputRequest> input_requests;
    std::shared_ptr<input::InputService> input;
    rt::Sender<records::SignalMessage> signal_tx;
    rt::Receiver<records::SignalMessage> signal_rx;
    rt::Sender<std::string> end_tx;
    rt::Receiver<std::string> end_rx;
    bool port_free = true;

    StartHarness() {
        auto [tx, rx] = rt::bounded<ports::InputRequest>(64);
        auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
        input_requests = std::move(rx);
        input = std::make_shared<input::InputService>(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
        std::tie(signal_tx, signal_rx) = rt::bounded<records::SignalMessage>(64);
        std::tie(end_tx, end_rx) = rt::bounded<std::string>(8);
    }

    SessionServices services() {
        return SessionServices{
            .create_peer = pc::FakePeerConnection::factory([this](std::shared_ptr<pc::FakePeerConnection> p) { peers.push_back(p); }),
            .port_state = &port_state,
            .port_probes = HostPortProbes{.local_ipv4 = [] { return rtc::net::IpAddress::parse("192.168.1.10"); },
                                          .try_bind = [this](const rtc::net::SocketAddress&) {
                                              return BindAttempt{port_free ? BindOutcome::Bound : BindOutcome::InUse, {}};
                                          }},
            .bind_addresses = [] { return std::vector<std::string>{"0.0.0.0:0", "[::]:0"}; },
            .stun_urls = {"stun:127.0.0.1:3478"},
            .switches = [] { return SessionSwitches{}; },
            .displays = &displays,
            .controllers_available = [] { return true; },
            .packaged = [] { return false; },
        };
    }

    rt::awaitable<Result<std::unique_ptr<HostSession>>> start(records::ViewerCapabilities caps, HostLimits limits) {
        co_return co_await start_session(services(), std::move(caps), "s1", limits, signal_tx, end_tx, input);
    }
};

// Answers the session-start call only when told to.
rt::awaitable<void> answer_calls(rt::Receiver<ports::InputRequest>& requests, bool answer) {
    std::vector<ports::InputRequest> unanswered;  // held, so the caller's reply neither comes nor fails
    while (auto request = co_await requests.recv()) {
        if (std::holds_alternative<ports::InputMotionValue>(*request)) co_return;
        auto* call = std::get_if<ports::InputCall>(&*request);
        if (call && answer) {
            std::move(*call->reply).send(true);
        } else if (call) {
            unanswered.push_back(std::move(*request));
        }
    }
}

template <class F>
void on_virtual_clock(F body) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(body());
}

struct TargetCase {
    const char* name;
    records::ViewerCapabilities caps;
    HostLimits limits;
    std::uint32_t fps, height, kbps;
};

class InitialTargetsTest : public ::testing::TestWithParam<TargetCase> {};

TEST_P(InitialTargetsTest, StartsWithinBothLimits) {
    const TargetCase& c = GetParam();
    StreamControls controls;
    initial_targets(controls, adjust_caps(c.caps), c.limits);
    EXPECT_EQ(controls.target_fps.load(), c.fps);
    EXPECT_EQ(controls.target_height.load(), c.height);
    EXPECT_EQ(controls.target_kbps.load(), c.kbps);
}

records::ViewerCapabilities caps(std::uint32_t fps, std::uint32_t height, std::optional<std::uint32_t> refresh = std::nullopt) {
    records::ViewerCapabilities c{.max_fps = fps, .max_height = height};
    if (refresh) c.display = records::ViewerDisplay{.width = 1920, .height = 1080, .refresh = *refresh};
    return c;
}
const HostLimits kLimits{.max_fps = 60, .max_height = 2160, .max_bitrate_kbps = 20000};

INSTANTIATE_TEST_SUITE_P(
    Cases, InitialTargetsTest,
    ::testing::Values(TargetCase{"BitrateStartsAt8000", caps(60, 1080), kLimits, 60, 1080, 8000},
                      TargetCase{"SlowDisplayKeepsMaxFps", caps(60, 1080, 20), kLimits, 60, 1080, 8000},
                      TargetCase{"DisplayRefreshCapsFps", caps(120, 1080, 60), {.max_fps = 120, .max_height = 2160, .max_bitrate_kbps = 20000}, 60, 1080, 8000},
                      TargetCase{"ZeroHeightGetsTheFloor", caps(60, 0), kLimits, 60, 360, 8000},
                      TargetCase{"ZeroBitrateGetsTheFloor", caps(0, 720), {.max_fps = 0, .max_height = 2160, .max_bitrate_kbps = 0}, 1, 720, 500},
                      TargetCase{"HostHeightLimit", caps(30, 2160), {.max_fps = 60, .max_height = 1080, .max_bitrate_kbps = 3000}, 30, 1080, 3000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartSession, BuildsTheConnectionWithTheClaimedPortAndTwoTracks) {
    StartHarness h;
    ports::host_mute_requested().store(true);
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto worker = rt::spawn(answer_calls(h.input_requests, true));
        auto session = co_await h.start(caps(60, 1080), kLimits);
        EXPECT_TRUE(session);
        if (!session) co_return;
        EXPECT_EQ(h.port_state.port_users.load(), 1u);
        EXPECT_TRUE((*session)->announcement.has_value());
        EXPECT_EQ((*session)->video_track->id(), "screen");
        EXPECT_EQ((*session)->video_track->stream_id(), "quillmarsh");
        EXPECT_EQ((*session)->audio_track->id(), "audio");
        EXPECT_EQ((*session)->audio_track->codec().mime_type, "audio/opus");
        EXPECT_EQ((*session)->controls->target_kbps.load(), 8000u);
        EXPECT_FALSE(ports::host_mute_requested().load());
        EXPECT_EQ(h.peers.size(), 1u);
        session->reset();
        EXPECT_EQ(h.port_state.port_users.load(), 0u);
        (void)co_await worker.join();
    });
}

// Keeps the ICE servers the connection is given, then makes a fake one.
rt::awaitable<Result<std::shared_ptr<pc::PeerConnection>>> create_noting_servers(std::vector<pc::IceServer>* servers,
                                                                                  pc::PeerConnectionParts parts) {
    *servers = parts.configuration.ice_servers;
    auto create = pc::FakePeerConnection::factory();
    auto created = create(std::move(parts));
    co_return co_await std::move(created);
}

TEST(StartSession, TheStunSettingGivesOneIceServerAndAnEmptyOneNone) {
    for (const std::vector<std::string>& urls : {std::vector<std::string>{}, std::vector<std::string>{"stun:127.0.0.1:3478"}}) {
        StartHarness h;
        std::vector<pc::IceServer> servers;
        on_virtual_clock([&]() -> rt::awaitable<void> {
            auto worker = rt::spawn(answer_calls(h.input_requests, true));
            auto services = h.services();
            services.stun_urls = urls;
            services.create_peer = [&servers](pc::PeerConnectionParts parts) { return create_noting_servers(&servers, std::move(parts)); };
            auto session = co_await start_session(services, caps(60, 1080), "s1", kLimits, h.signal_tx, h.end_tx, h.input);
            EXPECT_TRUE(session);
            if (session) session->reset();
            (void)co_await worker.join();
        });
        ASSERT_EQ(servers.size(), urls.empty() ? 0u : 1u);
        if (!urls.empty()) EXPECT_EQ(servers[0].urls, urls);
    }
}

TEST(StartSession, AnInputWorkerThatNeverAnswersHoldsTheSetUpTwoSeconds) {
    StartHarness h;
    h.port_free = false;
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto worker = rt::spawn(answer_calls(h.input_requests, false));
        const auto start = rt::now();
        auto session = co_await h.start(caps(60, 1080), kLimits);
        EXPECT_TRUE(session);
        EXPECT_EQ(rt::now() - start, 200ms + 2s);  // twenty bind attempts, then the bounded wait
        if (session) EXPECT_FALSE((*session)->udp_port_claim.has_value());
        (void)co_await worker.join();
    });
}

TEST(StartSession, TheWatchdogEndsASessionThatNeverConnects) {
    StartHarness h;
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto worker = rt::spawn(answer_calls(h.input_requests, true));
        auto session = co_await h.start(caps(60, 1080), kLimits);
        const auto start = rt::now();
        auto ended = co_await h.end_rx.recv();
        EXPECT_EQ(ended, std::optional<std::string>("s1"));
        EXPECT_EQ(rt::now() - start, 20s);
        (void)co_await worker.join();
    });
}

TEST(StartSession, CloseMarksEndingClosesThePeerAndReleasesInput) {
    StartHarness h;
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto worker = rt::spawn(answer_calls(h.input_requests, true));
        auto session = co_await h.start(caps(60, 1080), kLimits);
        (void)co_await worker.join();
        EXPECT_TRUE(session);
        if (!session) co_return;
        co_await close_session(**session);
        EXPECT_TRUE((*session)->session_ending->load());
        EXPECT_TRUE(h.peers.at(0)->closed());
        std::vector<std::size_t> kinds;
        while (auto r = h.input_requests.try_recv()) kinds.push_back(r->index());
        EXPECT_EQ(kinds, (std::vector<std::size_t>{4, 6}));  // wake, then the release command
    });
}

std::string viewer_offer(pc::FakePeerConnection& viewer) {
    (void)viewer.add_transceiver(pc::MediaKind::Video, {.direction = rtc::sdp::Direction::RecvOnly});
    (void)viewer.create_data_channel("control");
    auto offer = viewer.create_offer();
    (void)viewer.set_local_description(*offer);
    return offer->sdp;
}

TEST(RemoteCandidates, EarlyOnesFollowTheOfferAndTheHundredAndTwentyNinthIsLost) {
    StartHarness h;
    log::Capture capture{log::Filter(log::Level::Debug)};
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto worker = rt::spawn(answer_calls(h.input_requests, true));
        auto session = co_await h.start(caps(60, 1080), kLimits);
        (void)co_await worker.join();
        EXPECT_TRUE(session);
        if (!session) co_return;
        HostSession& s = **session;
        auto viewer = pc::FakePeerConnection::create({});
        const std::string ufrag = "abcd";
        for (int i = 0; i < 129; ++i) {
            records::IceCandidateInit early{.candidate = fmt::format("candidate:{} 1 udp 1 198.18.0.2 {} typ host", i, 40000 + i),
                                            .sdp_mid = "0"};
            co_await add_remote_candidate(s, std::move(early));
        }
        EXPECT_TRUE(h.peers.at(0)->added_candidates().empty());
        auto offer = pc::SessionDescriptionInit::offer(viewer_offer(*viewer));
        EXPECT_TRUE(offer && s.peer->set_remote_description(std::move(*offer)));
        co_await apply_pending_candidates(s);
        EXPECT_EQ(h.peers.at(0)->added_candidates().size(), 128u);
        h.peers.at(0)->refuse_next_candidate(Error("unknown media section"));
        records::IceCandidateInit late{.candidate = "candidate:x 1 udp 1 198.18.0.2 5 typ host", .sdp_mid = "0"};
        co_await add_remote_candidate(s, std::move(late));
        EXPECT_EQ(h.peers.at(0)->added_candidates().size(), 128u);
    });
    EXPECT_EQ(capture.count("ignoring ICE candidate: unknown media section"), 1u);
}

TEST(ControlChannel, OpensWithTheOfferThenTheDisplays) {
    StartHarness h;
    ::unsetenv("QUILLMARSH_SYNTHETIC");
    on_virtual_clock([&]() -> rt::awaitable<void> {
        auto worker = rt::spawn(answer_calls(h.input_requests, true));
        auto session = co_await h.start(caps(60, 1080), {.max_fps = 60, .max_height = 2160, .max_bitrate_kbps = 20000});
        (void)co_await worker.join();
        EXPECT_TRUE(session);
        if (!session) co_return;
        start_event_loop(**session, h.services());
        auto peer = h.peers.at(0);
        auto control = peer->open_remote_data_channel("control");
        co_await rt::sleep(10ms);
        auto first = control->try_read();
        (void)first;
        auto sent = peer->take_channel_messages();
        EXPECT_EQ(sent.size(), 2u);
        if (sent.size() != 2) co_return;
        EXPECT_EQ(std::string(sent[0].second.data.begin(), sent[0].second.data.end()),
                  R"({"type":"stream-config","maxBitrateKbps":20000,"adaptiveBitrate":true,"localCursor":false,)"
                  R"("inputTelemetry":true,"motionTransport":1,"adaptiveResolution":true,"displayResize":true,)"
                  R"("videoTransport":1,"allDisplays":true,"controllers":true,"hostMute":true})");
        EXPECT_EQ(std::string(sent[1].second.data.begin(), sent[1].second.data.end()),
                  R"({"type":"monitors","list":[{"index":0,"name":"Synthetic display","width":1920,"height":1080,"x":0,"y":0,"scale":1,"primary":true}]})");
    });
}

}  // namespace
}  // namespace quillmarsh::host::session
