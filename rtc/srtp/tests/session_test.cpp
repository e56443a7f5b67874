#include <gtest/gtest.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/rtc/srtp/session.hpp"

namespace quillmarsh::rtc::srtp {
namespace {

Bytes rtp_packet(std::uint16_t sequence, std::uint32_t ssrc = 0x11223344) {
    Bytes packet{0x80, 96, static_cast<std::uint8_t>(sequence >> 8), static_cast<std::uint8_t>(sequence), 0, 0, 0x10, 0,
                 static_cast<std::uint8_t>(ssrc >> 24), static_cast<std::uint8_t>(ssrc >> 16),
                 static_cast<std::uint8_t>(ssrc >> 8), static_cast<std::uint8_t>(ssrc)};
    for (int i = 0; i < 40; ++i) packet.push_back(static_cast<std::uint8_t>(i + sequence));
    return packet;
}

// A sender report with no report blocks.
Bytes rtcp_packet() {
    return {0x80, 200, 0, 6, 0x11, 0x22, 0x33, 0x44, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 5};
}

struct Pair {
    Session client;
    Session server;
};

Pair make_pair(Profile profile, SessionOptions options = {}) {
    Bytes material = crypto::random_bytes(2 * (master_key_length(profile) + master_salt_length(profile)));
    auto client_keys = split_keying_material(profile, material, true);
    auto server_keys = split_keying_material(profile, material, false);
    auto client = Session::create(profile, *client_keys, options);
    auto server = Session::create(profile, *server_keys, options);
    EXPECT_TRUE(client && server);
    return {std::move(*client), std::move(*server)};
}

TEST(Session, ProtectsAndUnprotectsInBothProfiles) {
    for (Profile profile : {Profile::Aes128CmSha1_80, Profile::AeadAes128Gcm}) {
        auto pair = make_pair(profile);
        Bytes plain = rtp_packet(7);
        auto secured = pair.client.protect_rtp(plain);
        ASSERT_TRUE(secured) << secured.error().chain_text();
        EXPECT_GT(secured->size(), plain.size());
        EXPECT_NE(Bytes(secured->begin() + 12, secured->begin() + 52), Bytes(plain.begin() + 12, plain.end()));
        auto opened = pair.server.unprotect_rtp(*secured);
        ASSERT_TRUE(opened) << opened.error().chain_text();
        EXPECT_EQ(*opened, plain);

        auto report = pair.server.protect_rtcp(rtcp_packet());
        ASSERT_TRUE(report);
        auto opened_report = pair.client.unprotect_rtcp(*report);
        ASSERT_TRUE(opened_report);
        EXPECT_EQ(*opened_report, rtcp_packet());
    }
}

TEST(Session, RefusesTamperedPacketsAndOwnDirection) {
    auto pair = make_pair(Profile::AeadAes128Gcm);
    auto secured = *pair.client.protect_rtp(rtp_packet(1));
    Bytes tampered = secured;
    tampered[20] ^= 1;
    EXPECT_FALSE(pair.server.unprotect_rtp(tampered));
    // Our own key does not open what we sent: each direction has its key.
    EXPECT_FALSE(pair.client.unprotect_rtp(secured));
    EXPECT_TRUE(pair.server.unprotect_rtp(secured));
}

TEST(Session, ReplayWindowDecidesHowOldAPacketMayBe) {
    struct Case { std::uint16_t window; bool late_packet_accepted; };
    for (Case c : {Case{128, false}, Case{4096, true}}) {
        auto pair = make_pair(Profile::Aes128CmSha1_80, {c.window});
        std::vector<Bytes> sent;
        for (std::uint16_t seq = 0; seq < 5000; ++seq) sent.push_back(*pair.client.protect_rtp(rtp_packet(seq)));
        ASSERT_TRUE(pair.server.unprotect_rtp(sent[4999]));
        auto late = pair.server.unprotect_rtp(sent[1000]);
        EXPECT_EQ(late.has_value(), c.late_packet_accepted) << "window " << c.window;
        auto again = pair.server.unprotect_rtp(sent[4999]);
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind(), ErrorKind::InvalidData);
        EXPECT_NE(again.error().chain_text().find("replayed"), std::string::npos);
    }
}

// A NACK is answered with the lost packet under its own number, long after newer ones went: whatever
// window the receiving side keeps, the sender protects it again.
TEST(Session, APacketSentLongAgoIsSentAgainUnderItsOwnNumber) {
    for (std::uint16_t window : {64, 128, 4096}) {
        auto sender = make_pair(Profile::AeadAes128Gcm, {window});
        for (std::uint16_t seq = 0; seq < 3000; ++seq) ASSERT_TRUE(sender.client.protect_rtp(rtp_packet(seq))) << seq;
        auto again = sender.client.protect_rtp(rtp_packet(1000));
        ASSERT_TRUE(again) << "window " << window << ": " << again.error().chain_text();
        auto opened = sender.server.unprotect_rtp(*again);
        ASSERT_TRUE(opened) << "window " << window << ": " << opened.error().chain_text();
        EXPECT_EQ(*opened, rtp_packet(1000));
    }
}

TEST(Session, RefusesBadSettings) {
    Bytes material(56);
    EXPECT_FALSE(split_keying_material(Profile::Aes128CmSha1_80, material, true));
    auto keys = split_keying_material(Profile::AeadAes128Gcm, material, true);
    ASSERT_TRUE(keys);
    EXPECT_FALSE(Session::create(Profile::AeadAes128Gcm, *keys, {32}));
}

}  // namespace
}  // namespace quillmarsh::rtc::srtp
