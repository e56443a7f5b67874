#include <gtest/gtest.h>

#include <algorithm>

#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "quillmarsh/rtc/testing/event_log.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

constexpr std::uint32_t kVideoSsrc = 0x11223344;
constexpr std::uint32_t kAudioSsrc = 0x55667788;

const RtpCodecCapability kH264{"video/H264", 90000, 0,
                               "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};
const RtpCodecCapability kOpus{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1;sprop-stereo=1", {}};

using Events = rtc::testing::EventLog;

PeerConnectionParts host_parts() {
    PeerConnectionParts parts;
    EXPECT_TRUE(parts.media.register_codec({kH264, 102}, MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"video/H265", 90000, 0, "profile-id=1", {}}, 126}, MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"video/flexfec-03", 90000, 0, "repair-window=10000000", {}}, 53}, MediaKind::Video));
    EXPECT_TRUE(parts.media.register_header_extension(std::string(rtp::kPlayoutDelayUri), MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({kOpus, 111}, MediaKind::Audio));
    EXPECT_TRUE(register_default_interceptors(parts.media, parts.interceptors));
    return parts;
}

PeerConnectionParts viewer_parts() {
    PeerConnectionParts parts;
    EXPECT_TRUE(parts.media.register_codec({kH264, 102}, MediaKind::Video));
    EXPECT_TRUE(parts.media.register_codec({{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", {}}, 111}, MediaKind::Audio));
    configure_nack(parts.media, parts.interceptors);
    configure_rtcp_reports(parts.interceptors);
    for (auto uri : {rtp::kMidUri, rtp::kRtpStreamIdUri, rtp::kRepairedRtpStreamIdUri}) {
        EXPECT_TRUE(parts.media.register_header_extension(std::string(uri), MediaKind::Video));
    }
    EXPECT_TRUE(configure_twcc(parts.media, parts.interceptors));
    EXPECT_TRUE(parts.media.register_codec({{"video/flexfec-03", 90000, 0, "repair-window=10000000", {}}, 53}, MediaKind::Video));
    return parts;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) text.replace(at, from.size(), to);
    return text;
}

// A viewer and a host that went through the whole offer and answer, as the two programs do it.
struct Call : ::testing::Test {
    std::shared_ptr<Events> viewer_events = std::make_shared<Events>();
    std::shared_ptr<Events> host_events = std::make_shared<Events>();
    std::shared_ptr<FakePeerConnection> viewer = FakePeerConnection::create(viewer_parts());
    std::shared_ptr<FakePeerConnection> host = FakePeerConnection::create(host_parts());
    std::shared_ptr<LocalTrack> video = std::make_shared<LocalTrack>(
        TrackInit{MediaKind::Video, "screen", "quillmarsh", "Quillmarsh screen", kH264, kVideoSsrc});
    std::shared_ptr<LocalTrack> audio = std::make_shared<LocalTrack>(
        TrackInit{MediaKind::Audio, "audio", "quillmarsh", "Quillmarsh audio", kOpus, kAudioSsrc});
    std::shared_ptr<RtpSender> video_sender, audio_sender;
    std::string offer, answer;

    void SetUp() override {
        video_sender = *host->add_track(video);
        audio_sender = *host->add_track(audio);
        ASSERT_TRUE(viewer->add_transceiver(MediaKind::Video, {sdp::Direction::RecvOnly}));
        ASSERT_TRUE(viewer->add_transceiver(MediaKind::Audio, {sdp::Direction::RecvOnly}));
        ASSERT_TRUE(viewer->create_data_channel("exchange"));
        ASSERT_TRUE(viewer->create_data_channel("motion-v1", {.ordered = false, .max_retransmits = 0}));
        ASSERT_TRUE(viewer->create_data_channel("input"));
        ASSERT_TRUE(viewer->create_data_channel("control"));
        auto created = viewer->create_offer();
        ASSERT_TRUE(created) << created.error().chain_text();
        ASSERT_TRUE(viewer->set_local_description(*created));
        offer = created->sdp;

        ASSERT_TRUE(host->set_remote_description(*SessionDescriptionInit::offer(offer)));
        auto host_answer = host->create_answer();
        ASSERT_TRUE(host_answer) << host_answer.error().chain_text();
        answer = replace_all(host_answer->sdp, "a=ssrc-group:FEC ", "a=ssrc-group:FEC-FR ");
        auto munged = SessionDescriptionInit::answer(answer);
        ASSERT_TRUE(munged);
        auto set = host->set_local_description(*munged);
        ASSERT_TRUE(set) << set.error().chain_text();
        auto applied = viewer->set_remote_description(*SessionDescriptionInit::answer(answer));
        ASSERT_TRUE(applied) << applied.error().chain_text();
    }

    // Carries everything the host sent to the viewer.
    std::vector<rtp::RtpPacket> carry_to_viewer() {
        std::vector<rtp::RtpPacket> carried;
        for (auto& m : host->take_sent()) {
            if (!m.is_rtp()) continue;
            carried.push_back(m.rtp());
            EXPECT_TRUE(viewer->deliver_rtp(std::move(m.rtp())));
        }
        return carried;
    }
};

TEST_F(Call, TheViewerOffersReceiveOnlyMediaAndDataInOneBundle) {
    auto parsed = sdp::parse(offer);
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->media.size(), 3u);
    EXPECT_EQ(parsed->group("BUNDLE")->mids, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(parsed->media[0].direction, sdp::Direction::RecvOnly);
    EXPECT_EQ(parsed->media[0].formats, (std::vector<std::string>{"102", "53"}));
    EXPECT_EQ(parsed->media[0].codec(102)->feedback,
              (std::vector<sdp::RtcpFeedback>{{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}}));
    EXPECT_TRUE(parsed->media[0].codec(53)->feedback.empty());
    EXPECT_EQ(parsed->media[1].codec(111)->feedback, (std::vector<sdp::RtcpFeedback>{{"transport-cc", ""}}));
    EXPECT_EQ(parsed->media[2].protocol, "UDP/DTLS/SCTP");
    EXPECT_TRUE(parsed->media[0].ssrcs.empty());
    EXPECT_EQ(parsed->media[0].transport.setup, sdp::SetupRole::ActPass);
}

TEST_F(Call, TheHostAnswersWithItsTracksAndARepairStream) {
    auto parsed = sdp::parse(answer);
    ASSERT_TRUE(parsed);
    const auto& v = parsed->media[0];
    EXPECT_EQ(v.direction, sdp::Direction::SendOnly);
    EXPECT_EQ(v.formats, (std::vector<std::string>{"102", "53"}));  // H.265 was not offered
    EXPECT_EQ(v.msid, "quillmarsh screen");
    ASSERT_NE(v.ssrc_group("FEC-FR"), nullptr);
    EXPECT_EQ(v.ssrc_group("FEC-FR")->ssrcs.front(), kVideoSsrc);
    EXPECT_EQ(v.transport.setup, sdp::SetupRole::Active);
    EXPECT_FALSE(v.extmap(rtp::kPlayoutDelayUri));  // not offered, not answered
    EXPECT_TRUE(v.extmap(rtp::kTransportCcUri));
    EXPECT_EQ(parsed->media[1].direction, sdp::Direction::SendOnly);
    EXPECT_EQ(parsed->media[2].sctp_port, 5000);

    auto params = video_sender->parameters();
    ASSERT_EQ(params.encodings.size(), 1u);
    EXPECT_EQ(params.encodings[0].ssrc, kVideoSsrc);
    EXPECT_EQ(params.encodings[0].repair_ssrc, v.ssrc_group("FEC-FR")->ssrcs[1]);
    ASSERT_EQ(params.codecs.size(), 2u);
    EXPECT_EQ(params.codecs[0].payload_type, 102);
    EXPECT_EQ(params.codecs[1].capability.mime_type, "video/flexfec-03");
    EXPECT_EQ(host->signaling_state(), SignalingState::Stable);
    EXPECT_EQ(viewer->signaling_state(), SignalingState::Stable);
}

TEST_F(Call, RawWritesReachTheViewerTrackUnrenumberedWithTransportNumbers) {
    viewer_events->take(*viewer);
    ASSERT_EQ(viewer_events->tracks.size(), 2u);
    auto remote_video = viewer_events->tracks[0];
    EXPECT_EQ(remote_video->ssrc(), kVideoSsrc);
    EXPECT_EQ(remote_video->id(), "screen");
    EXPECT_EQ(remote_video->codec().payload_type, 102);

    rtp::RtpPacket packet;
    packet.header.payload_type = 102;
    packet.header.sequence_number = 40000;
    packet.header.timestamp = 1234;
    packet.header.ssrc = kVideoSsrc;
    packet.payload = {0x65, 1, 2, 3};
    ASSERT_TRUE(video->write_rtp(packet));
    packet.header.sequence_number = 7;  // the caller's numbering, gaps and all
    ASSERT_TRUE(video->write_rtp(packet));
    auto carried = carry_to_viewer();
    ASSERT_EQ(carried.size(), 2u);
    EXPECT_EQ(carried[0].header.sequence_number, 40000);
    EXPECT_EQ(carried[1].header.sequence_number, 7);
    auto twcc_id = sdp::parse(answer)->media[0].extmap(rtp::kTransportCcUri)->id;
    EXPECT_TRUE(carried[0].extension(static_cast<std::uint8_t>(twcc_id)));

    auto first = remote_video->try_read();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->packet.header.sequence_number, 40000);
    EXPECT_EQ(first->packet.payload, packet.payload);
    EXPECT_TRUE(remote_video->try_read());

    EXPECT_TRUE(remote_video->write_rtcp({rtp::PictureLossIndication{0, kVideoSsrc}}));
    auto sent = viewer->take_sent();
    ASSERT_FALSE(sent.empty());
    ASSERT_TRUE(host->deliver_rtcp(sent.back().rtcp()));
    auto report = host->get_stats();
    auto stats = report.all<OutboundRtpStats>();
    auto video_stats = std::ranges::find(stats, kVideoSsrc, &OutboundRtpStats::ssrc);
    ASSERT_NE(video_stats, stats.end());
    EXPECT_EQ((*video_stats)->packets_sent, 2u);
    EXPECT_EQ((*video_stats)->pli_count, 1u);
}

TEST_F(Call, CandidatesAreAddedOneByOneAndUnknownSectionsRefused) {
    ASSERT_TRUE(host->add_ice_candidate({"candidate:1 1 udp 2122260223 127.0.0.1 50000 typ host", "0", 0, std::nullopt, std::nullopt}));
    auto refused = host->add_ice_candidate({"candidate:2 1 udp 2122260223 127.0.0.1 50001 typ host", "9", 9, std::nullopt, std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(), "could not add the ICE candidate: no media section has the mid \"9\"");
    EXPECT_EQ(host->added_candidates().size(), 1u);
}

TEST_F(Call, DataChannelsCarryMessagesBothWays) {
    viewer->open_data_channels();
    auto control = host->open_remote_data_channel("control");
    host_events->take(*host);
    ASSERT_EQ(host_events->remote_channels.size(), 1u);
    ASSERT_TRUE(control->send_text("{\"type\":\"hello\"}"));
    auto sent = host->take_channel_messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "control");
    EXPECT_TRUE(sent[0].second.is_string);
    EXPECT_EQ(control->buffered_amount(), 0u);
    control->close();
    EXPECT_EQ(control->state(), DataChannelState::Closed);
    EXPECT_FALSE(control->send_text("late"));
}

TEST_F(Call, AnIceRestartReOfferIsAnsweredWithoutNewTracks) {
    auto reoffer = viewer->create_offer({.ice_restart = true});
    ASSERT_TRUE(reoffer);
    ASSERT_TRUE(viewer->set_local_description(*reoffer));
    EXPECT_NE(sdp::parse(reoffer->sdp)->media[0].transport.ice_ufrag, sdp::parse(offer)->media[0].transport.ice_ufrag);
    ASSERT_TRUE(host->set_remote_description(*reoffer));
    auto again = host->create_answer();
    ASSERT_TRUE(again);
    ASSERT_TRUE(host->set_local_description(*again));
    ASSERT_TRUE(viewer->set_remote_description(*again));
    viewer_events->take(*viewer);
    EXPECT_EQ(viewer_events->tracks.size(), 2u);
    EXPECT_EQ(sdp::parse(again->sdp)->media[0].ssrc_group("FEC")->ssrcs, sdp::parse(answer)->media[0].ssrc_group("FEC-FR")->ssrcs);
}

TEST_F(Call, DescriptionsOutOfTurnAreRefused) {
    auto early = host->create_answer();
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().chain_text(), "cannot create an answer in signaling state stable");
    EXPECT_FALSE(viewer->set_remote_description(*SessionDescriptionInit::answer(answer)));
    auto broken = host->set_remote_description({SdpType::Offer, "v=0\r\nm=video\r\n"});
    ASSERT_FALSE(broken);
}

TEST(Negotiation, AChromiumOfferIsAnsweredWithTheCodecsWeShare) {
    // Chromium's offer for recvonly media, abridged: VP8 with RTX, H.264 in two modes, Opus.
    const std::string chromium =
        "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0 1\r\na=extmap-allow-mixed\r\na=msid-semantic: WMS\r\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96 97 127 102\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
        "a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\na=ice-options:trickle\r\n"
        "a=fingerprint:sha-256 AA:BB\r\na=setup:actpass\r\na=mid:0\r\n"
        "a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01\r\n"
        "a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid\r\na=recvonly\r\na=rtcp-mux\r\na=rtcp-rsize\r\n"
        "a=rtpmap:96 VP8/90000\r\na=rtcp-fb:96 nack\r\na=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\n"
        "a=rtpmap:127 H264/90000\r\na=rtcp-fb:127 nack\r\na=fmtp:127 level-asymmetry-allowed=1;packetization-mode=0;profile-level-id=42e01f\r\n"
        "a=rtpmap:102 H264/90000\r\na=rtcp-fb:102 goog-remb\r\na=rtcp-fb:102 transport-cc\r\na=rtcp-fb:102 nack\r\n"
        "a=rtcp-fb:102 nack pli\r\na=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
        "m=audio 9 UDP/TLS/RTP/SAVPF 111\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
        "a=fingerprint:sha-256 AA:BB\r\na=setup:actpass\r\na=mid:1\r\na=recvonly\r\na=rtcp-mux\r\n"
        "a=rtpmap:111 opus/48000/2\r\na=fmtp:111 minptime=10;useinbandfec=1\r\n";
    auto host = FakePeerConnection::create(host_parts());
    ASSERT_TRUE(host->add_track(std::make_shared<LocalTrack>(TrackInit{MediaKind::Video, "screen", "quillmarsh", "", kH264, 5})));
    ASSERT_TRUE(host->set_remote_description(*SessionDescriptionInit::offer(chromium)));
    auto answer = host->create_answer();
    ASSERT_TRUE(answer) << answer.error().chain_text();
    auto parsed = sdp::parse(answer->sdp);
    const auto& video = parsed->media[0];
    EXPECT_EQ(video.formats, std::vector<std::string>{"102"});
    EXPECT_EQ(video.codec(102)->feedback,
              (std::vector<sdp::RtcpFeedback>{{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}}));
    EXPECT_EQ(video.extmap(rtp::kMidUri)->id, 4);
    EXPECT_EQ(video.direction, sdp::Direction::SendOnly);
    EXPECT_TRUE(video.ssrc_groups.empty());  // no repair stream without flexfec in the offer
    const auto& audio = parsed->media[1];
    EXPECT_EQ(audio.direction, sdp::Direction::Inactive);  // nothing to send, nothing offered to us
    ASSERT_TRUE(host->set_local_description(*answer));
}

TEST(MediaEngine, KeepsPayloadTypesAndRefusesDuplicates) {
    MediaEngine engine;
    ASSERT_TRUE(engine.register_codec({kH264, 102}, MediaKind::Video));
    auto taken = engine.register_codec({{"video/H265", 90000, 0, "", {}}, 102}, MediaKind::Video);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().chain_text(), "payload type 102 is already taken by video/H264");
    ASSERT_TRUE(engine.register_header_extension("urn:a", MediaKind::Video));
    ASSERT_TRUE(engine.register_header_extension("urn:b", MediaKind::Video));
    ASSERT_TRUE(engine.register_header_extension("urn:a", MediaKind::Audio));
    EXPECT_EQ(engine.header_extensions(MediaKind::Audio)[0].parameters.id, 1);
    EXPECT_EQ(engine.header_extensions(MediaKind::Video)[1].parameters.id, 2);
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection

namespace quillmarsh::rtc::peer_connection {
namespace {

TEST(IceServers, TurnServersNeedCredentials) {
    EXPECT_TRUE(validate_ice_server({{"stun:a:19302", "stun:b:3478"}, "", ""}));
    EXPECT_TRUE(validate_ice_server({{"turn:127.0.0.1:5000?transport=udp"}, "u", "p"}));
    auto refused = validate_ice_server({{"turn:127.0.0.1:5000?transport=udp"}, "u", ""});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().chain_text(),
              "the TURN server \"turn:127.0.0.1:5000?transport=udp\" needs a username and a credential");
    EXPECT_FALSE(validate_ice_server({{"http://x"}, "", ""}));
    EXPECT_FALSE(validate_ice_server({{}, "", ""}));
}

}  // namespace
}  // namespace quillmarsh::rtc::peer_connection
