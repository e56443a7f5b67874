#include <gtest/gtest.h>

#include "quillmarsh/rtc/sdp/session_description.hpp"

namespace quillmarsh::rtc::sdp {
namespace {

std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// An offer as Chromium writes it: sending video with RTX, audio, a data channel, one candidate.
const std::string kChromiumOffer = crlf(R"(v=0
o=- 4611731400430051336 2 IN IP4 127.0.0.1
s=-
t=0 0
a=group:BUNDLE 0 1 2
a=extmap-allow-mixed
a=msid-semantic: WMS stream
m=video 9 UDP/TLS/RTP/SAVPF 102 103 53
c=IN IP4 0.0.0.0
a=rtcp:9 IN IP4 0.0.0.0
a=candidate:1467250027 1 udp 2122260223 192.168.0.196 46243 typ host generation 0 network-id 1
a=ice-ufrag:Xg0R
a=ice-pwd:JmqSEO7aNmFQgQe+ZB43b2Nh
a=ice-options:trickle
a=fingerprint:sha-256 6B:8B:5E:A3:2E:12:93:2A:32:7E:97:45:9F:55:AD:70:85:2A:03:02:7C:55:38:69:B1:43:F1:4E:06:8D:6B:34
a=setup:actpass
a=mid:0
a=extmap:1 urn:ietf:params:rtp-hdrext:toffset
a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01
a=extmap:4 urn:ietf:params:rtp-hdrext:sdes:mid
a=extmap:5 http://www.webrtc.org/experiments/rtp-hdrext/playout-delay
a=sendrecv
a=msid:stream track
a=rtcp-mux
a=rtcp-rsize
a=rtpmap:102 H264/90000
a=rtcp-fb:102 goog-remb
a=rtcp-fb:102 transport-cc
a=rtcp-fb:102 ccm fir
a=rtcp-fb:102 nack
a=rtcp-fb:102 nack pli
a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f
a=rtpmap:103 rtx/90000
a=fmtp:103 apt=102
a=rtpmap:53 flexfec-03/90000
a=fmtp:53 repair-window=10000000
a=ssrc-group:FID 1001 1002
a=ssrc-group:FEC-FR 1001 1003
a=ssrc:1001 cname:0lhUjbyc5DyRGYtX
a=ssrc:1001 msid:stream track
a=ssrc:1002 cname:0lhUjbyc5DyRGYtX
a=ssrc:1003 cname:0lhUjbyc5DyRGYtX
m=audio 9 UDP/TLS/RTP/SAVPF 111
c=IN IP4 0.0.0.0
a=rtcp:9 IN IP4 0.0.0.0
a=ice-ufrag:Xg0R
a=ice-pwd:JmqSEO7aNmFQgQe+ZB43b2Nh
a=ice-options:trickle
a=fingerprint:sha-256 6B:8B:5E:A3:2E:12:93:2A:32:7E:97:45:9F:55:AD:70:85:2A:03:02:7C:55:38:69:B1:43:F1:4E:06:8D:6B:34
a=setup:actpass
a=mid:1
a=extmap:14 urn:ietf:params:rtp-hdrext:ssrc-audio-level
a=extmap:3 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01
a=recvonly
a=rtcp-mux
a=rtpmap:111 opus/48000/2
a=rtcp-fb:111 transport-cc
a=fmtp:111 minptime=10;useinbandfec=1
m=application 9 UDP/DTLS/SCTP webrtc-datachannel
c=IN IP4 0.0.0.0
a=ice-ufrag:Xg0R
a=ice-pwd:JmqSEO7aNmFQgQe+ZB43b2Nh
a=ice-options:trickle
a=fingerprint:sha-256 6B:8B:5E:A3:2E:12:93:2A:32:7E:97:45:9F:55:AD:70:85:2A:03:02:7C:55:38:69:B1:43:F1:4E:06:8D:6B:34
a=setup:actpass
a=mid:2
a=sctp-port:5000
a=max-message-size:262144
)");

TEST(SessionDescription, ChromiumOfferRoundTripsByteForByte) {
    auto parsed = parse(kChromiumOffer);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    EXPECT_EQ(write(*parsed), kChromiumOffer);

    const auto& d = *parsed;
    ASSERT_NE(d.group("BUNDLE"), nullptr);
    EXPECT_EQ(d.group("BUNDLE")->mids, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_TRUE(d.extmap_allow_mixed);
    ASSERT_EQ(d.media.size(), 3u);

    const auto& video = d.media[0];
    EXPECT_EQ(video.transport.setup, SetupRole::ActPass);
    EXPECT_EQ(video.transport.fingerprint->algorithm, "sha-256");
    ASSERT_EQ(video.candidates.size(), 1u);
    EXPECT_EQ(video.candidates[0],
              "candidate:1467250027 1 udp 2122260223 192.168.0.196 46243 typ host generation 0 network-id 1");
    const Codec* h264 = video.codec(102);
    ASSERT_NE(h264, nullptr);
    EXPECT_EQ(h264->name, "H264");
    EXPECT_EQ(h264->fmtp, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f");
    EXPECT_EQ(h264->feedback[4], (RtcpFeedback{"nack", "pli"}));
    EXPECT_EQ(video.extmap("urn:ietf:params:rtp-hdrext:sdes:mid")->id, 4);
    EXPECT_EQ(video.ssrc_group("FEC-FR")->ssrcs, (std::vector<std::uint32_t>{1001, 1003}));
    EXPECT_EQ(video.ssrc_list(), (std::vector<std::uint32_t>{1001, 1002, 1003}));

    const auto& audio = d.media[1];
    EXPECT_EQ(audio.direction, Direction::RecvOnly);
    EXPECT_EQ(audio.codec(111)->channels, 2u);
    const auto& data = d.media[2];
    EXPECT_EQ(data.protocol, "UDP/DTLS/SCTP");
    EXPECT_EQ(data.formats, (std::vector<std::string>{"webrtc-datachannel"}));
    EXPECT_EQ(data.sctp_port, 5000);
    EXPECT_EQ(data.max_message_size, 262144u);
}

MediaSection viewer_media(std::string kind, std::string mid) {
    MediaSection m;
    m.kind = std::move(kind);
    m.protocol = "UDP/TLS/RTP/SAVPF";
    m.rtcp = "9 IN IP4 0.0.0.0";
    m.transport = {"ufrag", "password-of-twenty-two", "trickle", false,
                   Fingerprint{"sha-256", "AB:CD"}, SetupRole::ActPass};
    m.mid = std::move(mid);
    m.direction = Direction::RecvOnly;
    m.rtcp_mux = true;
    return m;
}

// The offer our viewer builds: recvonly video and audio, data channels, two-byte extension ids.
SessionDescription viewer_offer() {
    SessionDescription d;
    d.origin.session_id = 8'812'004'113;
    d.groups.push_back({"BUNDLE", {"0", "1", "2"}});
    d.extmap_allow_mixed = true;
    auto video = viewer_media("video", "0");
    video.formats = {"102", "98", "53"};
    video.codecs = {
        {102, "H264", 90000, std::nullopt, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
         {{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}}},
        {98, "H265", 90000, std::nullopt, "level-id=180;profile-id=1;tier-flag=0;tx-mode=SRST",
         {{"nack", ""}, {"nack", "pli"}, {"transport-cc", ""}}},
        {53, "flexfec-03", 90000, std::nullopt, "repair-window=10000000", {}},
    };
    video.extmaps = {{1, std::nullopt, "urn:ietf:params:rtp-hdrext:sdes:mid", ""},
                     {2, Direction::RecvOnly, "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id", ""},
                     {16, std::nullopt, "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01", ""}};
    auto audio = viewer_media("audio", "1");
    audio.formats = {"111"};
    audio.codecs = {{111, "opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", {{"transport-cc", ""}}}};
    MediaSection data;
    data.kind = "application";
    data.protocol = "UDP/DTLS/SCTP";
    data.formats = {"webrtc-datachannel"};
    data.transport = video.transport;
    data.mid = "2";
    data.sctp_port = 5000;
    data.max_message_size = 65536;
    d.media = {video, audio, data};
    return d;
}

TEST(SessionDescription, ViewerOfferRoundTripsThroughText) {
    auto offer = viewer_offer();
    auto text = write(offer);
    auto parsed = parse(text);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    EXPECT_EQ(*parsed, offer);
    EXPECT_NE(text.find("a=extmap:2/recvonly urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id\r\n"), std::string::npos);
    EXPECT_NE(text.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n"), std::string::npos);
}

TEST(SessionDescription, AcceptsBareNewlinesAndWildcardFeedbackAndUnknownAttributes) {
    auto parsed = parse(
        "v=0\no=- 1 1 IN IP4 0.0.0.0\ns=-\nt=0 0\na=ice-lite\na=ice-ufrag:u\n"
        "m=video 9 UDP/TLS/RTP/SAVPF 96 97\na=rtpmap:96 VP8/90000\na=rtpmap:97 VP9/90000\n"
        "a=rtcp-fb:* nack\na=x-google-flag:conference\na=custom\n");
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    const auto& video = parsed->media[0];
    EXPECT_EQ(video.codec(97)->feedback, (std::vector<RtcpFeedback>{{"nack", ""}}));
    EXPECT_EQ(video.other, (std::vector<Attribute>{{"x-google-flag", "conference"}, {"custom", std::nullopt}}));
    auto transport = parsed->transport_of(video);
    EXPECT_TRUE(transport.ice_lite);
    EXPECT_EQ(transport.ice_ufrag, "u");
}

TEST(SessionDescription, RejectsMalformedLines) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string head = "v=0\r\no=- 1 1 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\n";
    const Case cases[] = {
        {"o=- 1 1 IN IP4 0.0.0.0\r\n", "could not parse session description: it has no version line"},
        {"v=1\r\n", "could not parse session description: line 1 is invalid: unsupported version \"1\""},
        {head + "garbage\r\n", "could not parse session description: line 5 is invalid: it is not of the form <type>=<value>"},
        {head + "m=video 9\r\n", "could not parse session description: line 5 is invalid: a media line needs kind, port, protocol and formats"},
        {head + "m=video x RTP/AVP 96\r\n", "could not parse session description: line 5 is invalid: the port \"x\" is not a number"},
        {head + "m=video 9 RTP/AVP 96\r\na=rtpmap:96 VP8\r\n", "could not parse session description: line 6 is invalid: the rtpmap \"96 VP8\" is malformed"},
        {head + "m=video 9 RTP/AVP 96\r\na=extmap:0 urn:x\r\n", "could not parse session description: line 6 is invalid: the extmap \"0 urn:x\" is malformed"},
        {head + "m=video 9 RTP/AVP 96\r\na=ssrc:abc cname:x\r\n", "could not parse session description: line 6 is invalid: the ssrc \"abc\" is not a number"},
        {head + "m=video 9 RTP/AVP 96\r\na=setup:sideways\r\n", "could not parse session description: line 6 is invalid: unknown setup role \"sideways\""},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        ASSERT_FALSE(parsed) << c.text;
        EXPECT_EQ(parsed.error().chain_text(), c.error);
    }
}

}  // namespace
}  // namespace quillmarsh::rtc::sdp
