// Two peers above ICE: DTLS, SRTP media through the interceptor chains, data channels over SCTP.
#include <gtest/gtest.h>

#include "../src/secure_transport.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

using namespace std::chrono_literals;

const RtpCodecCapability kH264{"video/H264", 90000, 0, "packetization-mode=1;profile-level-id=42e01f", {{"nack", ""}}};
constexpr std::uint32_t kSsrc = 0xABCD;

NegotiatedStream video_stream() {
    NegotiatedStream s;
    s.mid = "0";
    s.info.ssrc = kSsrc;
    s.info.payload_type = 102;
    s.info.mime_type = "video/H264";
    s.info.feedback = {{"nack", ""}};
    s.codecs = {{kH264, 102}};
    s.track_id = "screen";
    s.stream_id = "quillmarsh";
    return s;
}

struct Peer {
    Peer(std::shared_ptr<const dtls::Certificate> certificate, InterceptorRegistry registry)
        : plane(std::make_shared<MediaPlane>(registry.build(), [this] { return *clock; })),
          transport({certificate}, plane,
                    {.state = [this](SecureState s) { states.push_back(s); },
                     .channel_open = [this](std::shared_ptr<DataChannel> c, bool remote) {
                         if (remote) remote_channels.push_back(c);
                     }}),
          sender(std::make_shared<ChannelSender>([this](const auto& f) { f(transport); })) {
        transport.set_channel_transport(sender);
    }

    const Instant* clock = nullptr;
    std::shared_ptr<MediaPlane> plane;
    SecureTransport transport;
    std::shared_ptr<ChannelSender> sender;
    std::vector<SecureState> states;
    std::vector<std::shared_ptr<DataChannel>> remote_channels;

    // The link's endpoint shape.
    void handle_packet(std::span<const std::uint8_t> d, Instant now) { transport.handle_packet(d, now); }
    void handle_timeout(Instant now) { transport.handle_timeout(now); }
    std::optional<Instant> poll_timeout() const { return transport.poll_timeout(); }
    std::optional<std::vector<std::uint8_t>> poll_transmit() { return transport.poll_transmit(); }
};

TEST(SecureTransport, MediaAndDataChannelsFlowBetweenTwoPeers) {
    auto host_certificate = *dtls::Certificate::generate();
    auto viewer_certificate = *dtls::Certificate::generate();
    InterceptorRegistry with_nack;
    MediaEngine unused;
    configure_nack(unused, with_nack);
    Peer host(host_certificate, with_nack);
    Peer viewer(viewer_certificate, with_nack);
    rtc::testing::SimLink<Peer> link(viewer, host, {.loss = 0.02, .latency = 5ms, .seed = 3});
    host.clock = viewer.clock = &link.now;

    auto track = std::make_shared<LocalTrack>(TrackInit{MediaKind::Video, "screen", "quillmarsh", "", kH264, kSsrc});
    auto host_transceiver = std::make_shared<RtpTransceiver>(MediaKind::Video, sdp::Direction::SendOnly);
    host_transceiver->set_mid("0");
    host_transceiver->set_sender(std::make_shared<RtpSender>(track));
    auto viewer_transceiver = std::make_shared<RtpTransceiver>(MediaKind::Video, sdp::Direction::RecvOnly);
    viewer_transceiver->set_mid("0");
    Negotiated host_side, viewer_side;
    host_side.local_streams = {video_stream()};
    viewer_side.remote_streams = {video_stream()};
    host.plane->apply(host_side, {host_transceiver});
    auto tracks = viewer.plane->apply(viewer_side, {viewer_transceiver});
    ASSERT_EQ(tracks.size(), 1u);
    auto remote = tracks[0].first;

    std::vector<std::shared_ptr<DataChannel>> opened;
    for (const char* label : {"exchange", "motion-v1", "input", "control"}) {
        auto channel = std::make_shared<DataChannel>(label, DataChannelInit{});
        viewer.transport.add_channel(channel);
        opened.push_back(channel);
    }
    host.transport.add_channel(std::make_shared<DataChannel>("host-side", DataChannelInit{}));
    ASSERT_TRUE(viewer.transport.start(dtls::Role::Client, host_certificate->fingerprint(), true, 0, link.now));
    ASSERT_TRUE(host.transport.start(dtls::Role::Server, viewer_certificate->fingerprint(), true, 0, link.now));
    ASSERT_TRUE(link.run_until([&] { return host.remote_channels.size() == 4 && viewer.remote_channels.size() == 1; }, 30s));
    EXPECT_EQ(host.states.back(), SecureState::Connected);
    EXPECT_EQ(host.remote_channels[3]->label(), "control");

    std::vector<std::string> echoed;
    auto echo = [&] {
        while (auto m = host.remote_channels[3]->try_read()) EXPECT_TRUE(host.remote_channels[3]->send(m->data));
        while (auto m = opened[3]->try_read()) echoed.emplace_back(m->data.begin(), m->data.end());
    };
    ASSERT_TRUE(opened[3]->send_text("ping"));

    for (std::uint16_t seq = 0; seq < 200; ++seq) {
        rtp::RtpPacket packet;
        packet.header.payload_type = 102;
        packet.header.sequence_number = static_cast<std::uint16_t>(1000 + seq);
        packet.header.ssrc = kSsrc;
        packet.payload.assign(900, static_cast<std::uint8_t>(seq));
        ASSERT_TRUE(track->write_rtp(packet));
    }
    std::set<std::uint16_t> received;
    ASSERT_TRUE(link.run_until([&] {
        while (auto e = remote->try_read()) received.insert(e->packet.header.sequence_number);
        echo();
        return received.size() == 200 && echoed.size() == 1;
    }, 30s));
    EXPECT_EQ(echoed[0], "ping");
    EXPECT_EQ(*received.begin(), 1000);  // lost packets came back through NACK with their own numbers
    EXPECT_GT(link.lost(), 0u);
    EXPECT_EQ(opened[3]->buffered_amount(), 0u);
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
