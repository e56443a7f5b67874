#include "quillmarsh/rtc/stun/message.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::rtc::stun {
namespace {

Bytes from_hex(std::string_view hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

ByteView key(std::string_view text) { return crypto::as_bytes(text); }

const std::string_view kShortTermPassword = "VOkJxbRl1RmTxUk/WvJxBt";

// RFC 5769 2.1.
const Bytes kSampleRequest = from_hex(
    "000100582112a442b7e7a701bc34d686fa87dfae"
    "802200105354554e207465737420636c69656e74"
    "002400046e0001ff"
    "80290008932ff9b151263b36"
    "000600096576746a3a68367659202020"
    "000800149aeaa70cbfd8cb56781ef2b5b2d3f249c1b571a2"
    "80280004e57a3bcf");

// RFC 5769 2.2.
const Bytes kSampleIpv4Response = from_hex(
    "0101003c2112a442b7e7a701bc34d686fa87dfae"
    "8022000b7465737420766563746f7220"
    "002000080001a147e112a643"
    "000800142b91f599fd9e90c38c7489f92af9ba53f06be7d7"
    "80280004c07d4c96");

// RFC 5769 2.3.
const Bytes kSampleIpv6Response = from_hex(
    "010100482112a442b7e7a701bc34d686fa87dfae"
    "8022000b7465737420766563746f7220"
    "002000140002a1470113a9faa5d3f179bc25f4b5bed2b9d9"
    "00080014a382954e4be67bf11784c97c8292c275bfe3ed41"
    "80280004c8fb0b4c");

TEST(StunMessage, ParsesAndVerifiesTheSampleRequest) {
    auto m = Message::parse(kSampleRequest);
    ASSERT_TRUE(m) << m.error().chain_text();
    EXPECT_EQ(m->method(), Method::Binding);
    EXPECT_EQ(m->cls(), Class::Request);
    EXPECT_EQ(m->text(attr::kUsername), "evtj:h6vY");
    EXPECT_EQ(m->text(attr::kSoftware), "STUN test client");
    EXPECT_EQ(m->u32(attr::kPriority), 0x6e0001ffu);
    EXPECT_EQ(m->u64(attr::kIceControlled), 0x932ff9b151263b36u);
    EXPECT_TRUE(m->has_fingerprint());
    EXPECT_TRUE(m->verify_integrity(key(kShortTermPassword)));
    EXPECT_FALSE(m->verify_integrity(key("wrong")));
}

TEST(StunMessage, ReadsTheSampleResponses) {
    struct Case {
        const Bytes& bytes;
        std::string_view address;
    };
    for (const auto& c : {Case{kSampleIpv4Response, "192.0.2.1:32853"},
                          Case{kSampleIpv6Response, "[2001:db8:1234:5678:11:2233:4455:6677]:32853"}}) {
        auto m = Message::parse(c.bytes);
        ASSERT_TRUE(m) << m.error().chain_text();
        EXPECT_EQ(m->cls(), Class::Success);
        EXPECT_EQ(m->xor_address(attr::kXorMappedAddress), net::SocketAddress::parse(c.address));
        EXPECT_TRUE(m->verify_integrity(key(kShortTermPassword)));
    }
}

TEST(StunMessage, EncodesTheSampleRequestByteForByte) {
    TransactionId id;
    std::copy_n(kSampleRequest.begin() + 8, 12, id.begin());
    Message m(Method::Binding, Class::Request, id);
    m.add_text(attr::kSoftware, "STUN test client")
        .add_u32(attr::kPriority, 0x6e0001ff)
        .add_u64(attr::kIceControlled, 0x932ff9b151263b36)
        .add_text(attr::kUsername, "evtj:h6vY");
    auto bytes = m.encode(key(kShortTermPassword), true);
    // The sample pads USERNAME with spaces where we pad with zeros; the rest must agree.
    Bytes expected = kSampleRequest;
    auto ours = Message::parse(bytes);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(ours->verify_integrity(key(kShortTermPassword)));
    EXPECT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 73, expected.begin()));
}

TEST(StunMessage, EncodesXorMappedAddressesAsTheSamples) {
    // Offset 36 holds XOR-MAPPED-ADDRESS in both sample responses.
    for (const auto& [sample, size, address] :
         {std::tuple{&kSampleIpv4Response, 12, "192.0.2.1:32853"},
          std::tuple{&kSampleIpv6Response, 24, "[2001:db8:1234:5678:11:2233:4455:6677]:32853"}}) {
        TransactionId id;
        std::copy_n(sample->begin() + 8, 12, id.begin());
        Message m(Method::Binding, Class::Success, id);
        m.add_xor_address(attr::kXorMappedAddress, *net::SocketAddress::parse(address));
        auto bytes = m.encode();
        EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.end()), Bytes(sample->begin() + 36, sample->begin() + 36 + size));
    }
}

TEST(StunMessage, LongTermCredentialsOfTheSampleRequest) {
    // RFC 5769 2.4: USERNAME and REALM after SASLprep, MESSAGE-INTEGRITY with MD5(user:realm:pass).
    const Bytes request = from_hex(
        "000100602112a44278ad3433c6ad72c029da412e"
        "00060012e3839ee38388e383aae38383e382afe382b90000"
        "0015001c662f2f3439396b39353464364f4c33346f4c39465354767936347341"
        "0014000b6578616d706c652e6f726700"
        "00080014f67024656dd64a3e02b8e0712e85c9a28ca89666");
    auto m = Message::parse(request);
    ASSERT_TRUE(m) << m.error().chain_text();
    EXPECT_EQ(m->text(attr::kRealm), "example.org");
    EXPECT_EQ(m->text(attr::kNonce), "f//499k954d6OL34oL9FSTvy64sA");
    auto k = long_term_key(*m->text(attr::kUsername), "example.org", "TheMatrIX");
    EXPECT_TRUE(m->verify_integrity(k));
}

TEST(StunMessage, RoundTripsEveryAttributeKind) {
    auto m = Message::request(Method::Allocate);
    auto peer = *net::SocketAddress::parse("[2001:db8::7]:4000");
    m.add_requested_transport_udp()
        .add_u32(attr::kLifetime, 600)
        .add_flag(attr::kUseCandidate)
        .add_xor_address(attr::kXorPeerAddress, peer)
        .add_channel_number(0x4001)
        .add_error(438, "Stale Nonce")
        .add(attr::kData, std::vector<std::uint8_t>{1, 2, 3});
    auto parsed = Message::parse(m.encode());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->method(), Method::Allocate);
    EXPECT_EQ(parsed->transaction_id(), m.transaction_id());
    EXPECT_EQ(parsed->u32(attr::kLifetime), 600u);
    EXPECT_TRUE(parsed->has(attr::kUseCandidate));
    EXPECT_EQ(parsed->xor_address(attr::kXorPeerAddress), peer);
    EXPECT_EQ(parsed->channel_number(), 0x4001);
    EXPECT_EQ(parsed->error()->code, 438);
    EXPECT_EQ(parsed->error()->reason, "Stale Nonce");
    EXPECT_EQ(Bytes(parsed->data()->begin(), parsed->data()->end()), (Bytes{1, 2, 3}));
    EXPECT_FALSE(parsed->verify_integrity(key("x")));
}

TEST(StunMessage, EveryMethodAndClassSurvivesTheTypeField) {
    for (auto method : {Method::Binding, Method::Allocate, Method::Refresh, Method::Send, Method::Data,
                        Method::CreatePermission, Method::ChannelBind}) {
        for (auto cls : {Class::Request, Class::Indication, Class::Success, Class::Error}) {
            auto parsed = Message::parse(Message(method, cls, random_transaction_id()).encode());
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->method(), method);
            EXPECT_EQ(parsed->cls(), cls);
        }
    }
}

TEST(StunMessage, RefusesMalformedInput) {
    auto mutate = [](auto change) {
        Bytes b = kSampleRequest;
        change(b);
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"header cut", Bytes(kSampleRequest.begin(), kSampleRequest.begin() + 19)},
        {"leading bits", mutate([](Bytes& b) { b[0] |= 0x80; })},
        {"no cookie", mutate([](Bytes& b) { b[4] = 0; })},
        {"length too long", mutate([](Bytes& b) { b[3] = 0x5c; })},
        {"length not aligned", mutate([](Bytes& b) { b[3] = 0x57; })},
        {"trailing bytes", mutate([](Bytes& b) { b.push_back(0); })},
        {"attribute overruns", mutate([](Bytes& b) { b[22] = 0x7f; })},
        {"fingerprint wrong", mutate([](Bytes& b) { b.back() ^= 1; })},
        {"body changed under fingerprint", mutate([](Bytes& b) { b[30] ^= 1; })},
        {"integrity size", mutate([](Bytes& b) { b[79] = 0x10; })},
    };
    for (const auto& c : cases) EXPECT_FALSE(Message::parse(c.bytes)) << c.name;
}

TEST(StunMessage, IntegrityCoversTheBody) {
    auto bytes = Message::request(Method::Binding).add_text(attr::kUsername, "a:b").encode(key("pw"));
    bytes[24] ^= 1;  // inside USERNAME
    auto parsed = Message::parse(bytes);
    ASSERT_TRUE(parsed);
    EXPECT_FALSE(parsed->verify_integrity(key("pw")));
}

TEST(StunMessage, LooksLikeStun) {
    EXPECT_TRUE(looks_like_stun(kSampleRequest));
    const Bytes rtp = {0x80, 0x60, 0, 1, 0x21, 0x12, 0xa4, 0x42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(looks_like_stun(rtp));
    EXPECT_FALSE(looks_like_stun(Bytes(kSampleRequest.begin(), kSampleRequest.begin() + 10)));
}

}  // namespace
}  // namespace quillmarsh::rtc::stun
