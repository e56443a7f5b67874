// Two peer connections of the stack on loopback sockets: ICE, DTLS, SRTP and SCTP for real.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <set>
#include <mutex>
#include <thread>

#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

using namespace std::chrono_literals;

const RtpCodecCapability kH264{"video/H264", 90000, 0,
                               "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};

// Collects what the stack reports; the test thread waits on it.
struct Recorder final : EventHandler {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<IceCandidate> candidates;
    std::vector<std::shared_ptr<RemoteTrack>> tracks;
    std::vector<std::shared_ptr<DataChannel>> channels;
    PeerConnectionState state = PeerConnectionState::New;

    void on_ice_candidate(const IceCandidate& c) override { update([&] { candidates.push_back(c); }); }
    void on_track(std::shared_ptr<RemoteTrack> t, std::shared_ptr<RtpReceiver>) override { update([&] { tracks.push_back(t); }); }
    void on_data_channel(std::shared_ptr<DataChannel> c) override { update([&] { channels.push_back(c); }); }
    void on_connection_state_change(PeerConnectionState s) override { update([&] { state = s; }); }

    template <class F>
    void update(F f) {
        std::lock_guard lock(mutex);
        f();
        changed.notify_all();
    }
    template <class P>
    bool wait(P predicate, std::chrono::milliseconds limit = 10s) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, predicate);
    }
};

PeerConnectionParts loopback_parts(std::shared_ptr<Recorder> recorder) {
    PeerConnectionParts parts;
    EXPECT_TRUE(parts.media.register_codec({kH264, 102}, MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1", {}}, 111}, MediaKind::Audio));
    EXPECT_TRUE(register_default_interceptors(parts.media, parts.interceptors));
    parts.settings.bind_addresses = {"127.0.0.1:0"};
    parts.settings.mdns_mode = MdnsMode::Disabled;
    parts.handler = std::move(recorder);
    return parts;
}

// Hands every candidate gathered so far to the other side, as signalling would.
void trickle(Recorder& from, PeerConnection& to, std::size_t& sent) {
    std::vector<IceCandidate> fresh;
    {
        std::lock_guard lock(from.mutex);
        fresh.assign(from.candidates.begin() + static_cast<std::ptrdiff_t>(sent), from.candidates.end());
        sent = from.candidates.size();
    }
    for (const auto& c : fresh) {
        auto init = c.to_json();
        ASSERT_TRUE(init);
        auto added = to.add_ice_candidate(*init);
        EXPECT_TRUE(added) << added.error().chain_text();
    }
}

TEST(PeerConnection, AViewerAndAHostConnectOnLoopbackAndExchangeMediaAndMessages) {
    auto viewer_events = std::make_shared<Recorder>();
    auto host_events = std::make_shared<Recorder>();
    auto viewer = create_peer_connection(loopback_parts(viewer_events));
    auto host = create_peer_connection(loopback_parts(host_events));
    ASSERT_TRUE(viewer && host);
    auto track = std::make_shared<LocalTrack>(TrackInit{MediaKind::Video, "screen", "quillmarsh", "", kH264, 0x5151});
    ASSERT_TRUE((*host)->add_track(track));
    ASSERT_TRUE((*viewer)->add_transceiver(MediaKind::Video, {sdp::Direction::RecvOnly}));
    ASSERT_TRUE((*viewer)->add_transceiver(MediaKind::Audio, {sdp::Direction::RecvOnly}));
    auto control = (*viewer)->create_data_channel("control");
    ASSERT_TRUE(control);

    auto offer = (*viewer)->create_offer();
    ASSERT_TRUE(offer);
    ASSERT_TRUE((*viewer)->set_local_description(*offer));
    ASSERT_TRUE((*host)->set_remote_description(*offer));
    auto answer = (*host)->create_answer();
    ASSERT_TRUE(answer);
    ASSERT_TRUE((*host)->set_local_description(*answer));
    ASSERT_TRUE((*viewer)->set_remote_description(*answer));

    std::size_t from_viewer = 0, from_host = 0;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        trickle(*viewer_events, **host, from_viewer);
        trickle(*host_events, **viewer, from_host);
        if (viewer_events->wait([&] { return viewer_events->state == PeerConnectionState::Connected; }, 20ms) &&
            host_events->wait([&] { return host_events->state == PeerConnectionState::Connected; }, 20ms)) {
            break;
        }
    }
    ASSERT_EQ((*viewer)->connection_state(), PeerConnectionState::Connected);
    ASSERT_EQ((*host)->connection_state(), PeerConnectionState::Connected);

    ASSERT_TRUE(host_events->wait([&] { return host_events->channels.size() == 1; }));
    auto host_control = host_events->channels[0];
    EXPECT_EQ(host_control->label(), "control");
    host_control->on_message([channel = host_control.get()](DataChannelMessage m) { (void)channel->send(m.data); });
    std::promise<std::string> echoed;
    (*control)->on_message([&](DataChannelMessage m) { echoed.set_value(std::string(m.data.begin(), m.data.end())); });
    ASSERT_TRUE((*control)->send_text("ping"));
    auto reply = echoed.get_future();
    ASSERT_EQ(reply.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(reply.get(), "ping");

    ASSERT_TRUE(viewer_events->wait([&] { return !viewer_events->tracks.empty(); }));
    auto remote = viewer_events->tracks[0];
    for (std::uint16_t seq = 0; seq < 20; ++seq) {
        rtp::RtpPacket p;
        p.header.payload_type = 102;
        p.header.sequence_number = static_cast<std::uint16_t>(500 + seq);
        p.header.ssrc = 0x5151;
        p.payload.assign(1000, 0x41);
        ASSERT_TRUE(track->write_rtp(p));
    }
    std::set<std::uint16_t> received;
    const auto media_deadline = std::chrono::steady_clock::now() + 5s;
    while (received.size() < 20 && std::chrono::steady_clock::now() < media_deadline) {
        while (auto e = remote->try_read()) received.insert(e->packet.header.sequence_number);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(received.size(), 20u);

    auto stats = (*viewer)->get_stats();
    auto transports = stats.all<TransportStats>();
    ASSERT_EQ(transports.size(), 1u);
    ASSERT_FALSE(transports[0]->selected_candidate_pair_id.empty());
    const auto* pair = std::get_if<CandidatePairStats>(stats.find(transports[0]->selected_candidate_pair_id));
    ASSERT_NE(pair, nullptr);
    const auto* local = std::get_if<CandidateStats>(stats.find(pair->local_candidate_id));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->address, "127.0.0.1");
    EXPECT_EQ(local->candidate_type, CandidateType::Host);
    EXPECT_FALSE(stats.all<InboundRtpStats>().empty());

    (*viewer)->close();
    (*host)->close();
    EXPECT_EQ((*viewer)->connection_state(), PeerConnectionState::Closed);
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
