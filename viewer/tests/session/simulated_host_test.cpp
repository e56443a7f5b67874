// The whole session against a host peer of the stack on the simulated network, in virtual time:
// negotiation, trickle ICE both ways, DTLS, the channels and the video path all run.
#include <gtest/gtest.h>

#include "quillmarsh/rtc/peer_connection/simulated_network.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/testing/co_assert.hpp"
#include "session/candidate_lines.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::session {
namespace {

using namespace std::chrono_literals;
using namespace testing;
namespace pc = rtc::peer_connection;
namespace sig = records::signal;

const pc::RtpCodecCapability kH264{"video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

pc::PeerConnectionParts host_parts() {
    pc::PeerConnectionParts parts;
    EXPECT_TRUE(parts.media.register_codec({kH264, 102}, pc::MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", {}}, 111}, pc::MediaKind::Audio));
    EXPECT_TRUE(pc::register_default_interceptors(parts.media, parts.interceptors));
    return parts;
}

struct HostSide {
    std::shared_ptr<pc::PeerConnection> pc;
    std::shared_ptr<pc::LocalTrack> video;
    std::vector<std::shared_ptr<pc::DataChannel>> channels;
    std::vector<std::string> control_received;
    std::size_t signals_read = 0;
};

void take_viewer_candidates(SessionEnv& env, HostSide& host) {
    for (; host.signals_read < env.sent->size(); ++host.signals_read) {
        if (const auto* ice = std::get_if<sig::Ice>(&(*env.sent)[host.signals_read].message)) {
            apply_remote_candidate(*host.pc, ice->candidate);
        }
    }
}

void host_event(SessionEnv& env, HostSide& host, pc::PeerEvent event) {
    if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&event)) {
        auto init = gathered->candidate.to_json();
        if (init) env.host_says(sig::Ice{.from = "host", .session_id = "s1", .candidate = to_record(*init)});
    } else if (auto* opened = std::get_if<pc::DataChannelOpened>(&event)) {
        host.channels.push_back(opened->channel);
    }
}

rtc::rtp::RtpPacket picture(std::uint16_t seq) {
    rtc::rtp::RtpPacket p;
    p.header.marker = true;
    p.header.payload_type = 102;
    p.header.sequence_number = seq;
    p.header.timestamp = 3000u * seq;
    p.header.ssrc = kVideoSsrc;
    p.payload = {0x65, 0x88, 0x84, std::uint8_t(seq)};
    return p;
}

void read_control(HostSide& host) {
    for (const auto& channel : host.channels) {
        if (channel->label() != "control") continue;
        while (auto message = channel->try_read()) host.control_received.emplace_back(message->data.begin(), message->data.end());
    }
}

runtime::awaitable<void> host_streams(SessionEnv& env, HostSide& host, pc::PeerConnectionFactory factory) {
    env.factory = factory;
    co_await start_session(env, test_options());
    auto made = co_await factory(host_parts());
    CO_ASSERT_TRUE(made);
    host.pc = *made;
    host.video = std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Video, "screen", "quillmarsh", "screen", kH264, kVideoSsrc});
    CO_ASSERT_TRUE(host.pc->add_track(host.video));
    auto offer = pc::SessionDescriptionInit::offer(env.offer_sdp());
    CO_ASSERT_TRUE(offer && host.pc->set_remote_description(*offer));
    auto answer = host.pc->create_answer();
    CO_ASSERT_TRUE(answer && host.pc->set_local_description(*answer));
    env.host_says(sig::Answer{.from = "host", .session_id = "s1", .sdp = answer->sdp});

    runtime::Interval frames(100ms, runtime::MissedTicks::Skip);
    std::uint16_t seq = 0;
    const auto end = runtime::now() + 4s;
    while (runtime::now() < end) {
        auto next = co_await runtime::select(host.pc->events().recv(), frames.tick());
        take_viewer_candidates(env, host);
        read_control(host);
        if (next.index() == 0) {
            auto event = std::get<0>(std::move(next));
            if (!event) break;
            host_event(env, host, std::move(*event));
        } else if (host.pc->connection_state() == pc::PeerConnectionState::Connected) {
            (void)host.video->write_rtp(picture(seq++));
        }
    }
    (void)env.session->close.try_send(CloseRequest{});
    co_await until_ended(env);
    co_await host.pc->close();
}

TEST(SimulatedHost, TheSessionConnectsAndReceivesTheStream) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    pc::SimulatedNetwork network({.latency = 10ms});
    SessionEnv env;
    HostSide host;
    rt.block_on(host_streams(env, host, network.factory()));

    EXPECT_EQ(env.sink->count<ports::event::Answered>(), 1u);
    EXPECT_EQ(env.sink->count<ports::event::Connected>(), 1u);
    EXPECT_GE(env.sink->count<ports::event::Path>(), 1u);
    EXPECT_EQ(env.sink->ended(), "Closed");
    EXPECT_GE(env.sink->units.size(), 20u);
    bool streamed = false;
    for (const auto& e : env.sink->story()) {
        if (const auto* s = std::get_if<ports::event::Stats>(&e)) streamed = streamed || s->stats.fps > 0;
    }
    EXPECT_TRUE(streamed);
    std::vector<std::string> labels;
    for (const auto& c : host.channels) labels.push_back(c->label());
    EXPECT_EQ(labels, (std::vector<std::string>{"exchange", "motion-v1", "input", "control"}));
    bool pinged = false, asked = false;
    for (const auto& text : host.control_received) {
        pinged = pinged || text.find(R"("type":"ping")") != std::string::npos;
        asked = asked || text.find(R"("type":"quality")") != std::string::npos;
    }
    EXPECT_TRUE(pinged);
    EXPECT_TRUE(asked);
}

}  // namespace
}  // namespace quillmarsh::viewer::session
