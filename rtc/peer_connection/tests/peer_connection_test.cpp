// Two peer connections of the stack on loopback sockets: ICE, DTLS, SRTP and SCTP for real.
#include <gtest/gtest.h>

#include <set>

#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/rtc/testing/event_log.hpp"
#include "quillmarsh/rtc/testing/until.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/co_assert.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

using namespace std::chrono_literals;
using rtc::testing::EventLog;
using rtc::testing::until;

const RtpCodecCapability kH264{"video/H264", 90000, 0,
                               "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

PeerConnectionParts loopback_parts() {
    PeerConnectionParts parts;
    EXPECT_TRUE(parts.media.register_codec({kH264, 102}, MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1", {}}, 111}, MediaKind::Audio));
    EXPECT_TRUE(register_default_interceptors(parts.media, parts.interceptors));
    parts.settings.bind_addresses = {"127.0.0.1:0"};
    parts.settings.mdns_mode = MdnsMode::Disabled;
    return parts;
}

// Hands every candidate gathered so far to the other side, as signalling would.
void trickle(const EventLog& from, PeerConnection& to, std::size_t& sent) {
    for (; sent < from.candidates.size(); ++sent) {
        auto init = from.candidates[sent].to_json();
        ASSERT_TRUE(init);
        auto added = to.add_ice_candidate(*init);
        EXPECT_TRUE(added) << added.error().chain_text();
    }
}

runtime::awaitable<void> connect_and_exchange() {
    auto viewer_created = co_await create_peer_connection(loopback_parts());
    auto host_created = co_await create_peer_connection(loopback_parts());
    CO_ASSERT_TRUE(viewer_created && host_created);
    auto viewer = *viewer_created;
    auto host = *host_created;
    EventLog viewer_events, host_events;
    auto track = std::make_shared<LocalTrack>(TrackInit{MediaKind::Video, "screen", "quillmarsh", "", kH264, 0x5151});
    CO_ASSERT_TRUE(host->add_track(track));
    CO_ASSERT_TRUE(viewer->add_transceiver(MediaKind::Video, {sdp::Direction::RecvOnly}));
    CO_ASSERT_TRUE(viewer->add_transceiver(MediaKind::Audio, {sdp::Direction::RecvOnly}));
    auto control = viewer->create_data_channel("control");
    CO_ASSERT_TRUE(control);
    auto offer = viewer->create_offer();
    CO_ASSERT_TRUE(offer);
    CO_ASSERT_TRUE(viewer->set_local_description(*offer));
    CO_ASSERT_TRUE(host->set_remote_description(*offer));
    auto answer = host->create_answer();
    CO_ASSERT_TRUE(answer);
    CO_ASSERT_TRUE(host->set_local_description(*answer));
    CO_ASSERT_TRUE(viewer->set_remote_description(*answer));

    std::size_t from_viewer = 0, from_host = 0;
    const bool connected = co_await until(
        [&] {
            viewer_events.take(*viewer);
            host_events.take(*host);
            trickle(viewer_events, *host, from_viewer);
            trickle(host_events, *viewer, from_host);
            return viewer_events.state() == PeerConnectionState::Connected &&
                   host_events.state() == PeerConnectionState::Connected;
        },
        10s);
    CO_ASSERT_TRUE(connected);
    EXPECT_EQ(viewer->connection_state(), PeerConnectionState::Connected);
    EXPECT_EQ(host->connection_state(), PeerConnectionState::Connected);

    CO_ASSERT_TRUE(co_await until([&] { host_events.take(*host); return host_events.remote_channels.size() == 1; }, 10s));
    auto host_control = host_events.remote_channels[0];
    EXPECT_EQ(host_control->label(), "control");
    CO_ASSERT_TRUE(co_await until([&] { viewer_events.take(*viewer); return !viewer_events.opened.empty(); }, 5s));
    CO_ASSERT_TRUE((*control)->send_text("ping"));
    auto ping = co_await host_control->read();
    CO_ASSERT_TRUE(ping.has_value());
    CO_ASSERT_TRUE(host_control->send(ping->data));
    auto reply = co_await (*control)->read();
    CO_ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(std::string(reply->data.begin(), reply->data.end()), "ping");

    CO_ASSERT_TRUE(co_await until([&] { viewer_events.take(*viewer); return !viewer_events.tracks.empty(); }, 10s));
    auto remote = viewer_events.tracks[0];
    for (std::uint16_t seq = 0; seq < 20; ++seq) {
        rtp::RtpPacket p;
        p.header.payload_type = 102;
        p.header.sequence_number = static_cast<std::uint16_t>(500 + seq);
        p.header.ssrc = 0x5151;
        p.payload.assign(1000, 0x41);
        CO_ASSERT_TRUE(track->write_rtp(p));
    }
    std::set<std::uint16_t> received;
    co_await until(
        [&] {
            while (auto e = remote->try_read()) received.insert(e->packet.header.sequence_number);
            return received.size() == 20;
        },
        5s);
    EXPECT_EQ(received.size(), 20u);

    auto stats = viewer->get_stats();
    auto transports = stats.all<TransportStats>();
    CO_ASSERT_TRUE(transports.size() == 1u);
    CO_ASSERT_TRUE(!transports[0]->selected_candidate_pair_id.empty());
    const auto* pair = std::get_if<CandidatePairStats>(stats.find(transports[0]->selected_candidate_pair_id));
    CO_ASSERT_TRUE(pair != nullptr);
    const auto* local = std::get_if<CandidateStats>(stats.find(pair->local_candidate_id));
    CO_ASSERT_TRUE(local != nullptr);
    EXPECT_EQ(local->address, "127.0.0.1");
    EXPECT_EQ(local->candidate_type, CandidateType::Host);
    EXPECT_FALSE(stats.all<InboundRtpStats>().empty());

    co_await viewer->close();
    co_await host->close();
    EXPECT_EQ(viewer->connection_state(), PeerConnectionState::Closed);
    // The events end after the Closed state.
    viewer_events.take(*viewer);
    EXPECT_EQ(viewer_events.state(), PeerConnectionState::Closed);
    EXPECT_FALSE((co_await viewer->events().recv()).has_value());
}

TEST(PeerConnection, AViewerAndAHostConnectOnLoopbackAndExchangeMediaAndMessages) {
    runtime::Runtime runtime({.worker_threads = 0});
    runtime.block_on(connect_and_exchange());
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
