#include "quillmarsh/rtc/turn/client.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::rtc::turn {
namespace {

using namespace std::chrono_literals;
using stun::Class;
using stun::Message;
using stun::Method;
namespace attr = stun::attr;

net::SocketAddress addr(std::string_view text) { return *net::SocketAddress::parse(text); }

// Plays the server's side of the exchange, one request at a time.
struct ClientFixture : ::testing::Test {
    Instant now = Instant{} + 1h;
    Client client{{addr("127.0.0.1:3478"), "u", "p"}};
    Bytes key = stun::long_term_key("u", "test", "p");
    net::SocketAddress relayed = addr("127.0.0.1:50000");
    net::SocketAddress mapped = addr("127.0.0.1:40000");
    net::SocketAddress peer = addr("127.0.0.1:60000");

    Message next_request() {
        auto bytes = client.poll_transmit();
        EXPECT_TRUE(bytes);
        auto m = Message::parse(*bytes);
        EXPECT_TRUE(m);
        return *m;
    }

    void answer(const Message& response, bool sign = true) {
        auto bytes = sign ? response.encode(ByteView(key), true) : response.encode();
        client.handle_packet(bytes, now);
    }

    void allocate() {
        client.allocate(now);
        auto first = next_request();
        EXPECT_FALSE(first.has(attr::kMessageIntegrity));
        auto challenge = Message::response_to(first, Class::Error);
        challenge.add_error(401, "Unauthorized").add_text(attr::kRealm, "test").add_text(attr::kNonce, "n1");
        answer(challenge, false);
        auto second = next_request();
        EXPECT_EQ(second.method(), Method::Allocate);
        EXPECT_EQ(second.text(attr::kUsername), "u");
        EXPECT_EQ(second.text(attr::kNonce), "n1");
        EXPECT_TRUE(second.verify_integrity(key));
        auto ok = Message::response_to(second, Class::Success);
        ok.add_xor_address(attr::kXorRelayedAddress, relayed)
            .add_xor_address(attr::kXorMappedAddress, mapped)
            .add_u32(attr::kLifetime, 600);
        answer(ok);
    }

    void grant(const Message& request) { answer(Message::response_to(request, Class::Success)); }
};

TEST_F(ClientFixture, AllocatesWithLongTermCredentials) {
    allocate();
    auto event = client.poll_event();
    ASSERT_TRUE(event);
    auto* allocated = std::get_if<Allocated>(&*event);
    ASSERT_NE(allocated, nullptr);
    EXPECT_EQ(allocated->relayed, relayed);
    EXPECT_EQ(allocated->mapped, mapped);
    EXPECT_EQ(client.state(), Client::State::Allocated);
}

TEST_F(ClientFixture, RefreshesBeforeTheLifetimeEndsAndFollowsAStaleNonce) {
    allocate();
    EXPECT_LE(*client.poll_timeout(), now + 540s);
    now += 540s;
    client.handle_timeout(now);
    auto refresh = next_request();
    EXPECT_EQ(refresh.method(), Method::Refresh);
    auto stale = Message::response_to(refresh, Class::Error);
    stale.add_error(438, "Stale Nonce").add_text(attr::kRealm, "test").add_text(attr::kNonce, "n2");
    answer(stale);
    auto again = next_request();
    EXPECT_EQ(again.method(), Method::Refresh);
    EXPECT_EQ(again.text(attr::kNonce), "n2");
    EXPECT_TRUE(again.verify_integrity(key));
    grant(again);
    EXPECT_EQ(client.state(), Client::State::Allocated);
}

TEST_F(ClientFixture, SendsThroughPermissionsAndChannels) {
    allocate();
    const std::uint8_t payload[] = {1, 2, 3};
    ASSERT_TRUE(client.send_to(peer, payload, now));
    auto permission = next_request();
    EXPECT_EQ(permission.method(), Method::CreatePermission);
    EXPECT_EQ(permission.xor_address(attr::kXorPeerAddress)->ip, peer.ip);
    EXPECT_FALSE(client.poll_transmit());  // the datagram waits for the permission
    grant(permission);

    auto indication = Message::parse(*client.poll_transmit());
    ASSERT_TRUE(indication);
    EXPECT_EQ(indication->cls(), Class::Indication);
    EXPECT_EQ(indication->method(), Method::Send);
    EXPECT_EQ(indication->xor_address(attr::kXorPeerAddress), peer);
    EXPECT_EQ(Bytes(indication->data()->begin(), indication->data()->end()), (Bytes{1, 2, 3}));

    client.bind_channel(peer, now);
    auto bind = next_request();
    EXPECT_EQ(bind.method(), Method::ChannelBind);
    EXPECT_EQ(bind.channel_number(), 0x4000);
    grant(bind);
    ASSERT_TRUE(client.send_to(peer, payload, now));
    EXPECT_EQ(*client.poll_transmit(), (Bytes{0x40, 0x00, 0, 3, 1, 2, 3}));

    const std::uint8_t channel_data[] = {0x40, 0x00, 0, 2, 9, 8};
    auto received = client.handle_packet(channel_data, now);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->peer, peer);
    EXPECT_EQ(received->bytes, (Bytes{9, 8}));
}

TEST_F(ClientFixture, TakesDataIndicationsOnlyFromPermittedPeers) {
    allocate();
    const std::uint8_t payload[] = {1};
    ASSERT_TRUE(client.send_to(peer, payload, now));
    grant(next_request());
    for (const auto& [from, expected] : {std::pair{peer, true}, std::pair{addr("127.0.0.2:60000"), false}}) {
        auto data = Message::indication(Method::Data);
        data.add_xor_address(attr::kXorPeerAddress, from).add(attr::kData, Bytes{5});
        auto received = client.handle_packet(data.encode(), now);
        EXPECT_EQ(received.has_value(), expected) << from;
    }
}

TEST_F(ClientFixture, TakesNoPeerDataOnceTheAllocationIsLost) {
    allocate();
    const std::uint8_t payload[] = {1};
    ASSERT_TRUE(client.send_to(peer, payload, now));
    grant(next_request());
    client.bind_channel(peer, now);
    grant(next_request());
    while (client.poll_transmit()) {
    }
    now += 540s;
    client.handle_timeout(now);
    auto refresh = next_request();
    while (refresh.method() != Method::Refresh) refresh = next_request();  // after the permission's and channel's
    auto refused = Message::response_to(refresh, Class::Error);
    refused.add_error(437, "Allocation Mismatch");
    answer(refused);
    ASSERT_EQ(client.state(), Client::State::Failed);

    auto indication = Message::indication(Method::Data);
    indication.add_xor_address(attr::kXorPeerAddress, peer).add(attr::kData, Bytes{5});
    EXPECT_FALSE(client.handle_packet(indication.encode(), now));
    const std::uint8_t channel_data[] = {0x40, 0x00, 0, 1, 9};
    EXPECT_FALSE(client.handle_packet(channel_data, now));
}

TEST_F(ClientFixture, IgnoresUnsignedAnswersOnceAuthenticated) {
    client.allocate(now);
    auto first = next_request();
    auto challenge = Message::response_to(first, Class::Error);
    challenge.add_error(401, "Unauthorized").add_text(attr::kRealm, "test").add_text(attr::kNonce, "n1");
    answer(challenge, false);
    auto second = next_request();
    auto forged = Message::response_to(second, Class::Success);
    forged.add_xor_address(attr::kXorRelayedAddress, relayed).add_xor_address(attr::kXorMappedAddress, mapped);
    answer(forged, false);
    EXPECT_EQ(client.state(), Client::State::Allocating);
}

TEST_F(ClientFixture, FailsWhenTheServerStaysSilent) {
    client.allocate(now);
    while (client.poll_transmit()) {
    }
    for (int i = 0; i < 10 && client.state() == Client::State::Allocating; ++i) {
        now = *client.poll_timeout();
        client.handle_timeout(now);
        while (client.poll_transmit()) {
        }
    }
    EXPECT_EQ(client.state(), Client::State::Failed);
    auto event = client.poll_event();
    ASSERT_TRUE(event);
    EXPECT_TRUE(std::holds_alternative<AllocationFailed>(*event));
}

TEST_F(ClientFixture, CloseDeallocates) {
    allocate();
    client.close(now);
    auto refresh = next_request();
    EXPECT_EQ(refresh.method(), Method::Refresh);
    EXPECT_EQ(refresh.u32(attr::kLifetime), 0u);
}

}  // namespace
}  // namespace quillmarsh::rtc::turn
