// Two whole peer connection cores on one simulated network, in virtual time: offer and answer,
// trickled candidates, DTLS, data channels, media through loss, and an ICE restart.
#include <gtest/gtest.h>

#include <set>

#include <fmt/ranges.h>

#include "../src/peer_connection_core.hpp"
#include "quillmarsh/rtc/testing/event_log.hpp"
#include "quillmarsh/rtc/testing/sim_network.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

using namespace std::chrono_literals;
using rtc::testing::addr;
using rtc::testing::EventLog;

const RtpCodecCapability kH264{"video/H264", 90000, 0,
                               "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};
constexpr std::uint32_t kSsrc = 0x5151;

PeerConnectionParts parts() {
    PeerConnectionParts p;
    EXPECT_TRUE(p.media.register_codec({kH264, 102}, MediaKind::Video));
    EXPECT_TRUE(register_default_interceptors(p.media, p.interceptors));
    return p;
}

// One side: its core on one socket, its channels' sends straight into it, its events recorded.
struct Side {
    explicit Side(std::string_view local)
        : address(addr(local)),
          core(parts(), {}, *dtls::Certificate::generate(), {{{0, address, {address.ip}}}, std::nullopt}) {
        core.set_channel_transport(std::make_shared<ChannelSender>([this](const auto& work) { work(core.secure()); }));
    }

    net::SocketAddress address;
    PeerConnectionCore core;
    EventLog events;
    std::size_t trickled = 0;
};

// Both sides on one network; every step records their events and trickles their candidates.
struct Call {
    runtime::VirtualClock clock;
    rtc::testing::SimNetwork net;
    Side viewer{"10.0.0.1:5000"}, host{"10.0.0.2:6000"};

    Call() {
        net.follow(clock);
        net.attach(viewer.core, 0, viewer.address);
        net.attach(host.core, 0, host.address);
        net.after_step = [this] {
            record(viewer);
            record(host);
            trickle(viewer, host);
            trickle(host, viewer);
        };
    }

    void record(Side& side) {
        while (auto event = side.core.poll_event()) side.events.record(std::move(*event));
    }
    void trickle(Side& from, Side& to) {
        if (!to.core.remote_description()) return;  // signalling holds them until the description is there
        for (; from.trickled < from.events.candidates.size(); ++from.trickled) {
            auto init = from.events.candidates[from.trickled].to_json();
            ASSERT_TRUE(init);
            EXPECT_TRUE(to.core.add_ice_candidate(*init, net.now));
        }
    }

    // The viewer offers, the host answers; `munge` edits the answer on its way.
    void negotiate(OfferOptions options = {}, std::function<std::string(std::string)> munge = {}) {
        auto offer = viewer.core.create_offer(options, net.now);
        ASSERT_TRUE(offer) << offer.error().chain_text();
        ASSERT_TRUE(viewer.core.set_local_description(*offer, net.now));
        ASSERT_TRUE(host.core.set_remote_description(*offer, net.now));
        auto answer = host.core.create_answer();
        ASSERT_TRUE(answer) << answer.error().chain_text();
        ASSERT_TRUE(host.core.set_local_description(*answer, net.now));
        if (munge) answer->sdp = munge(answer->sdp);
        auto applied = viewer.core.set_remote_description(*answer, net.now);
        ASSERT_TRUE(applied) << applied.error().chain_text();
        net.flush();
    }

    bool both(PeerConnectionState state, Duration limit) {
        return net.run_until([&] { return viewer.events.state() == state && host.events.state() == state; }, limit);
    }
};

std::string text_of(const DataChannelMessage& m) { return {m.data.begin(), m.data.end()}; }

TEST(PeerConnectionCore, AViewerAndAHostConnectExchangeThroughLossAndRestartIceInVirtualTime) {
    Call call;
    auto track = std::make_shared<LocalTrack>(TrackInit{MediaKind::Video, "screen", "quillmarsh", "", kH264, kSsrc});
    ASSERT_TRUE(call.host.core.add_track(track));
    ASSERT_TRUE(call.viewer.core.add_transceiver(MediaKind::Video, {sdp::Direction::RecvOnly}));
    auto control = call.viewer.core.create_data_channel("control", {});
    ASSERT_TRUE(control);
    call.negotiate();
    ASSERT_TRUE(call.both(PeerConnectionState::Connected, 5s));
    EXPECT_EQ(call.viewer.events.states,
              (std::vector<PeerConnectionState>{PeerConnectionState::Connecting, PeerConnectionState::Connected}));

    // Messages sent as soon as the channel opens wait in the other side's channel until it reads.
    ASSERT_TRUE(call.net.run_until([&] { return !call.host.events.remote_channels.empty() && !call.viewer.events.opened.empty(); }, 5s));
    auto host_control = call.host.events.remote_channels[0];
    for (const char* text : {"one", "two", "three"}) ASSERT_TRUE((*control)->send_text(text));
    call.net.run_for(200ms);
    std::vector<std::string> read;
    while (auto m = host_control->try_read()) read.push_back(text_of(*m));
    EXPECT_EQ(read, (std::vector<std::string>{"one", "two", "three"}));

    // Media through 5 % loss arrives whole, the losses repaired by retransmission.
    call.net.loss = 0.05;
    ASSERT_TRUE(call.net.run_until([&] { return !call.viewer.events.tracks.empty(); }, 1s));
    auto remote = call.viewer.events.tracks[0];
    std::set<std::uint16_t> received;
    for (std::uint16_t seq = 0; seq < 100; ++seq) {
        rtp::RtpPacket p;
        p.header.payload_type = 102;
        p.header.sequence_number = static_cast<std::uint16_t>(1000 + seq);
        p.header.ssrc = kSsrc;
        p.payload.assign(900, static_cast<std::uint8_t>(seq));
        ASSERT_TRUE(track->write_rtp(p));
        call.net.run_for(5ms);
    }
    EXPECT_TRUE(call.net.run_until([&] {
        while (auto e = remote->try_read()) received.insert(e->packet.header.sequence_number);
        return received.size() == 100;
    }, 5s)) << fmt::format("{}", fmt::join(received, " "));
    EXPECT_GT(call.net.dropped(), 0u);
    call.net.loss = 0;

    // An ICE restart: fresh credentials, a new path, the same DTLS and channels.
    const auto ufrag = sdp::parse(call.viewer.core.local_description()->sdp)->media[0].transport.ice_ufrag;
    call.viewer.trickled = call.viewer.events.candidates.size();
    call.host.trickled = call.host.events.candidates.size();
    call.negotiate({.ice_restart = true});
    EXPECT_NE(sdp::parse(call.viewer.core.local_description()->sdp)->media[0].transport.ice_ufrag, ufrag);
    ASSERT_TRUE(call.net.run_until([&] {
        return call.viewer.core.ice_connection_state() == IceConnectionState::Connected &&
               call.host.core.ice_connection_state() == IceConnectionState::Connected;
    }, 5s));
    ASSERT_TRUE(host_control->send_text("after the restart"));
    ASSERT_TRUE(call.net.run_until([&] { return (*control)->buffered_amount() == 0 && host_control->buffered_amount() == 0; }, 1s));
    call.net.run_for(100ms);
    auto after = (*control)->try_read();
    ASSERT_TRUE(after);
    EXPECT_EQ(text_of(*after), "after the restart");
    EXPECT_EQ(call.viewer.core.connection_state(), PeerConnectionState::Connected);

    call.viewer.core.close(call.net.now);
    call.net.flush();
    EXPECT_EQ(call.viewer.events.state(), PeerConnectionState::Closed);
    EXPECT_FALSE((*control)->try_read());  // the channel ended with the connection
    EXPECT_EQ((*control)->state(), DataChannelState::Closed);
}

// The RTP sequence number of a datagram, which SRTP leaves in the clear; none for RTCP, STUN and DTLS.
std::optional<std::uint16_t> rtp_sequence(const rtc::testing::SimNetwork::Bytes& bytes) {
    if (bytes.size() < 12 || bytes[0] >> 6 != 2) return std::nullopt;
    const int type = bytes[1] & 0x7F;
    if (type >= 64 && type <= 95) return std::nullopt;  // RTCP packet types 192-223 with the marker bit
    return static_cast<std::uint16_t>(bytes[2] << 8 | bytes[3]);
}

TEST(PeerConnectionCore, APacketLostBeforeAnIceRestartIsAskedForAndResentAfterIt) {
    Call call;
    auto track = std::make_shared<LocalTrack>(TrackInit{MediaKind::Video, "screen", "quillmarsh", "", kH264, kSsrc});
    ASSERT_TRUE(call.host.core.add_track(track));
    ASSERT_TRUE(call.viewer.core.add_transceiver(MediaKind::Video, {sdp::Direction::RecvOnly}));
    call.negotiate();
    ASSERT_TRUE(call.both(PeerConnectionState::Connected, 5s));
    ASSERT_TRUE(call.net.run_until([&] { return !call.viewer.events.tracks.empty(); }, 1s));
    auto remote = call.viewer.events.tracks[0];
    std::set<std::uint16_t> received;
    const auto take = [&] {
        while (auto e = remote->try_read()) received.insert(e->packet.header.sequence_number);
    };

    // One packet and every resend of it are lost until the restart has been negotiated.
    constexpr std::uint16_t kFirst = 2000, kLost = 2003;
    call.net.filter = [&](const auto&, const auto&, const auto& bytes) { return rtp_sequence(bytes) != kLost; };
    for (std::uint16_t seq = kFirst; seq < kFirst + 10; ++seq) {
        rtp::RtpPacket p;
        p.header.payload_type = 102;
        p.header.sequence_number = seq;
        p.header.ssrc = kSsrc;
        p.payload.assign(900, static_cast<std::uint8_t>(seq));
        ASSERT_TRUE(track->write_rtp(p));
        call.net.run_for(5ms);
    }
    call.net.run_for(300ms);
    take();
    EXPECT_EQ(received.size(), 9u);
    EXPECT_FALSE(received.contains(kLost));

    call.viewer.trickled = call.viewer.events.candidates.size();
    call.host.trickled = call.host.events.candidates.size();
    call.negotiate({.ice_restart = true});
    call.net.filter = {};
    EXPECT_TRUE(call.net.run_until([&] {
        take();
        return received.contains(kLost);
    }, 2s)) << "the viewer's asking or the host's history of the stream ended with the restart";
    EXPECT_EQ(call.viewer.core.ice_connection_state(), IceConnectionState::Connected);
}

std::string replace_fingerprint(std::string sdp, std::string_view with) {
    const std::string key = "a=fingerprint:";
    for (auto at = sdp.find(key); at != std::string::npos; at = sdp.find(key, at + 1)) {
        auto end = sdp.find("\r\n", at);
        sdp.replace(at + key.size(), end - at - key.size(), with);
    }
    return sdp;
}

TEST(PeerConnectionCore, AFailureAtTheEdgeFailsTheConnectionWithItsError) {
    struct Case {
        const char* what;
        std::string fingerprint;
        std::string error_start;
    };
    const std::vector<Case> cases{
        {"a fingerprint of an algorithm we do not check", "sha-1 AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD",
         "refusing the peer's fingerprint: "},
        {"a certificate that is not the one announced",
         "sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF",
         "DTLS failed: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Call call;
        ASSERT_TRUE(call.viewer.core.create_data_channel("control", {}));
        call.negotiate({}, [&](std::string sdp) { return replace_fingerprint(std::move(sdp), c.fingerprint); });
        ASSERT_TRUE(call.net.run_until([&] { return call.viewer.events.state() == PeerConnectionState::Failed; }, 30s));
        ASSERT_TRUE(call.viewer.events.failure);
        EXPECT_TRUE(call.viewer.events.failure->chain_text().starts_with(c.error_start)) << call.viewer.events.failure->chain_text();
        EXPECT_EQ(call.viewer.core.connection_state(), PeerConnectionState::Failed);
    }
}

// The answer's a=max-message-size line set to `value`, or removed when it is empty.
std::string with_max_message_size(std::string sdp, std::string_view value) {
    const std::string key = "a=max-message-size:";
    const auto at = sdp.find(key);
    if (at == std::string::npos) return sdp;
    const auto end = sdp.find("\r\n", at) + 2;
    sdp.replace(at, end - at, value.empty() ? "" : key + std::string(value) + "\r\n");
    return sdp;
}

TEST(PeerConnectionCore, ChannelSendsHonourThePeersAdvertisedMaximumMessageSize) {
    struct Case {
        const char* what;
        std::string_view advertised;  // empty: no line
        std::size_t largest;
    };
    const std::vector<Case> cases{
        {"a smaller maximum", "65536", 65'536},
        {"no line: 64 KiB (RFC 8841)", "", 65'536},
        {"any size: our own maximum", "0", 262'144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Call call;
        auto exchange = call.viewer.core.create_data_channel("exchange", {});
        ASSERT_TRUE(exchange);
        call.negotiate({}, [&](std::string sdp) { return with_max_message_size(std::move(sdp), c.advertised); });
        ASSERT_TRUE(call.both(PeerConnectionState::Connected, 5s));
        ASSERT_TRUE(call.net.run_until([&] { return !call.host.events.remote_channels.empty(); }, 5s));
        auto refused = (*exchange)->send(std::vector<std::uint8_t>(c.largest + 1, 1));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().chain_text(),
                  fmt::format("could not send on data channel \"exchange\": could not send on the data channel: message of "
                              "{} bytes exceeds the maximum message size of {}",
                              c.largest + 1, c.largest));
        ASSERT_TRUE((*exchange)->send(std::vector<std::uint8_t>(c.largest, 2)));
        auto host_exchange = call.host.events.remote_channels[0];
        std::optional<DataChannelMessage> arrived;
        ASSERT_TRUE(call.net.run_until([&] { return (arrived = host_exchange->try_read()).has_value(); }, 5s));
        EXPECT_EQ(arrived->data.size(), c.largest);
        EXPECT_EQ((*exchange)->buffered_amount(), 0u);
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
