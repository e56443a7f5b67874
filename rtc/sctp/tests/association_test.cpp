#include <gtest/gtest.h>

#include <map>

#include "quillmarsh/rtc/sctp/association.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;
using Link = rtc::testing::SimLink<Association>;

Bytes message_bytes(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return bytes;
}

// Two associations over a simulated path; each end's events are collected as the application reads them.
struct Peers {
    Association client;
    Association server;
    Link link;
    std::vector<AssociationEvent> client_events, server_events;

    explicit Peers(Link::Settings settings, AssociationConfig base = {})
        : client(with_side(base, Side::Client)), server(with_side(base, Side::Server)), link(client, server, settings) {}

    static AssociationConfig with_side(AssociationConfig config, Side side) {
        config.side = side;
        return config;
    }

    void read() {
        while (auto e = client.poll_event()) client_events.push_back(std::move(*e));
        while (auto e = server.poll_event()) server_events.push_back(std::move(*e));
    }

    bool connect(bool both = true) {
        client.connect(link.now);
        if (both) server.connect(link.now);
        return link.run_until([&] {
            read();
            return client.state() == AssociationState::Established && server.state() == AssociationState::Established;
        });
    }

    std::size_t server_message_count() const {
        std::size_t n = 0;
        for (const auto& e : server_events) n += std::holds_alternative<Message>(e);
        return n;
    }

    std::vector<Message> messages_at_server() const {
        std::vector<Message> out;
        for (const auto& e : server_events)
            if (auto* m = std::get_if<Message>(&e)) out.push_back(*m);
        return out;
    }
};

TEST(Association, ConnectsFromOneSideOrBothAtOnce) {
    for (bool both : {false, true}) {
        Peers peers({});
        ASSERT_TRUE(peers.connect(both)) << both;
        EXPECT_TRUE(std::holds_alternative<Connected>(peers.client_events.at(0)));
        EXPECT_TRUE(std::holds_alternative<Connected>(peers.server_events.at(0)));
    }
}

TEST(Association, ConnectsThroughLossOfHandshakePackets) {
    Peers peers({});
    int dropped = 0;
    peers.link.filter = [&](int, const Bytes&) { return dropped++ >= 3; };
    ASSERT_TRUE(peers.connect());
}

TEST(Association, ReliableMessagesArriveOnceAndInOrderOverALossyReorderingLink) {
    Peers peers({0.1, 20ms, 30ms, 7});
    ASSERT_TRUE(peers.connect());
    std::vector<Bytes> sent;
    for (std::uint32_t i = 0; i < 300; ++i) {
        sent.push_back(message_bytes(1 + (i * 977) % 6000, i));
        ASSERT_TRUE(peers.client.send(1, 53, sent.back()));
    }
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return peers.server_message_count() >= sent.size();
    }));
    auto received = peers.messages_at_server();
    ASSERT_EQ(received.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        ASSERT_EQ(received[i].data, sent[i]) << "message " << i;
        EXPECT_EQ(received[i].ppid, 53u);
        EXPECT_EQ(received[i].stream, 1);
    }
    EXPECT_GT(peers.client.stats().retransmissions, 0u);
    EXPECT_EQ(peers.client.buffered_amount(1), 0u);
}

TEST(Association, UnreliableMessagesAreGivenUpWithoutStallingAnyStream) {
    // Unordered samples may come in any order; ordered ones keep their order with the lost ones skipped.
    for (bool unordered : {true, false}) {
        SCOPED_TRACE(unordered ? "unordered" : "ordered");
        Peers peers({0.15, 20ms, 30ms, 11});
        ASSERT_TRUE(peers.connect());
        constexpr int kCount = 200;
        SendOptions motion{unordered, 0, std::nullopt};
        for (int i = 0; i < kCount; ++i) {
            Bytes sample = message_bytes(40, static_cast<std::uint32_t>(i));
            sample[0] = static_cast<std::uint8_t>(i);
            ASSERT_TRUE(peers.client.send(2, 51, sample, motion));
            ASSERT_TRUE(peers.client.send(1, 51, message_bytes(100, static_cast<std::uint32_t>(i))));
            peers.link.run_until([] { return false; }, 5ms);
        }
        ASSERT_TRUE(peers.link.run_until([&] {
            peers.read();
            int reliable = 0;
            for (const auto& e : peers.server_events)
                if (auto* m = std::get_if<Message>(&e)) reliable += m->stream == 1;
            return reliable == kCount;
        }));
        peers.link.run_until([] { return false; }, 5s);
        peers.read();
        std::map<int, int> motion_seen;
        int reliable_index = 0;
        int last_ordered_sample = -1;
        for (const auto& m : peers.messages_at_server()) {
            if (m.stream == 1) {
                EXPECT_EQ(m.data, message_bytes(100, static_cast<std::uint32_t>(reliable_index++)));
                continue;
            }
            EXPECT_EQ(m.unordered, unordered);
            ++motion_seen[m.data[0]];
            if (!unordered) {
                EXPECT_GT(m.data[0], last_ordered_sample);
                last_ordered_sample = m.data[0];
            }
        }
        for (auto [index, times] : motion_seen) EXPECT_EQ(times, 1) << "motion sample " << index;
        EXPECT_LT(motion_seen.size(), static_cast<std::size_t>(kCount));  // some were lost and never resent
        EXPECT_GT(motion_seen.size(), static_cast<std::size_t>(kCount / 2));
        EXPECT_GT(peers.client.stats().abandoned_messages, 0u);
    }
}

TEST(Association, MessagesPastTheirLifetimeAreGivenUp) {
    Peers peers({});
    ASSERT_TRUE(peers.connect());
    SendOptions lifetime{false, std::nullopt, 100ms};
    // The path is cut until both messages have outlived their lifetime.
    bool hold = true;
    peers.link.filter = [&](int from, const Bytes&) { return !(hold && from == 0); };
    ASSERT_TRUE(peers.client.send(4, 51, message_bytes(10, 1), lifetime));
    ASSERT_TRUE(peers.client.send(4, 51, message_bytes(10, 2), lifetime));
    peers.link.run_until([] { return false; }, 2s);
    hold = false;
    ASSERT_TRUE(peers.client.send(4, 51, message_bytes(10, 3)));
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return peers.server_message_count() > 0;
    }, 30s));
    auto received = peers.messages_at_server();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, message_bytes(10, 3));
}

TEST(Association, CarriesAFourMebibyteMessage) {
    AssociationConfig config;
    // A message larger than the receive buffer would crawl through the full-buffer rule one chunk at a time.
    config.max_message_size = 8 * 1024 * 1024;
    config.max_receive_buffer = 8 * 1024 * 1024;
    Peers peers({0.01, 5ms, 2ms, 3}, config);
    ASSERT_TRUE(peers.connect());
    Bytes big = message_bytes(4 * 1024 * 1024, 5);
    ASSERT_TRUE(peers.client.send(0, 53, big));
    EXPECT_EQ(peers.client.buffered_amount(0), big.size());
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return peers.server_message_count() > 0;
    }));
    auto received = peers.messages_at_server();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].data == big);
}

TEST(Association, RefusesMessagesItCannotCarry) {
    Peers peers({});
    ASSERT_TRUE(peers.connect());
    EXPECT_FALSE(peers.client.send(0, 53, Bytes{}));
    EXPECT_FALSE(peers.client.send(0, 53, Bytes(256 * 1024 + 1)));
    EXPECT_FALSE(peers.client.send(5000, 53, Bytes(1)));

    // A peer taking fewer streams in lowers ours, whichever end set the association up.
    for (bool small_end_connects : {true, false}) {
        AssociationConfig small;
        small.streams = 16;
        Association wide(AssociationConfig{});
        Association narrow(small);
        Link link(wide, narrow, {});
        (small_end_connects ? narrow : wide).connect(link.now);
        ASSERT_TRUE(link.run_until([&] { return wide.state() == AssociationState::Established; }));
        EXPECT_EQ(wide.outbound_streams(), 16);
        EXPECT_FALSE(wide.send(16, 53, Bytes(1)));
        EXPECT_TRUE(wide.send(15, 53, Bytes(1)));
    }
}

TEST(Association, SendHonoursThePeersMaximumMessageSize) {
    struct Case {
        const char* name;
        std::size_t peer_max_message_size;
        std::size_t largest;
    };
    const Case cases[] = {
        {"a peer that takes any size is sent our own largest", 0, 256 * 1024},
        {"a peer's smaller maximum", 65'536, 65'536},
        {"a peer's larger maximum leaves ours", 1024 * 1024, 256 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AssociationConfig config;
        config.peer_max_message_size = c.peer_max_message_size;
        Peers peers({}, config);
        ASSERT_TRUE(peers.connect());
        ASSERT_TRUE(peers.client.send(0, 53, message_bytes(c.largest, 1)));
        auto refused = peers.client.send(0, 53, message_bytes(c.largest + 1, 2));
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  fmt::format("message of {} bytes exceeds the maximum message size of {}", c.largest + 1, c.largest));
        ASSERT_TRUE(peers.link.run_until([&] {
            peers.read();
            return peers.server_message_count() > 0;
        }));
        EXPECT_EQ(peers.messages_at_server().at(0).data.size(), c.largest);
    }
}

TEST(Association, SendRefusesPastTheStreamsSendBufferAndTakesMoreOnceItDrains) {
    Peers peers({});
    ASSERT_TRUE(peers.connect());
    // The programs' defaults: 16 MiB may wait on one stream, in messages of up to 256 KiB.
    const Bytes message = message_bytes(256 * 1024, 3);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(peers.client.send(0, 53, message)) << i;
    EXPECT_EQ(peers.client.buffered_amount(0), 16u * 1024 * 1024);
    auto refused = peers.client.send(0, 53, Bytes(1, 7));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "the send buffer of stream 0 is full: 16777216 bytes wait, at most 16777216 may");
    EXPECT_TRUE(peers.client.send(1, 53, Bytes(1, 7)));  // the cap is per stream
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return peers.client.buffered_amount(0) <= 15u * 1024 * 1024;
    }));
    EXPECT_TRUE(peers.client.send(0, 53, message));
}

TEST(Association, StreamResetClosesAfterQueuedDataAndTheStreamStartsOver) {
    Peers peers({0.05, 10ms, 10ms, 5});
    ASSERT_TRUE(peers.connect());
    for (std::uint32_t i = 0; i < 20; ++i) ASSERT_TRUE(peers.client.send(3, 51, message_bytes(3000, i)));
    StreamId streams[] = {3};
    peers.client.reset_streams(streams);
    auto outgoing_done = [&] {
        for (const auto& e : peers.client_events)
            if (auto* r = std::get_if<OutgoingStreamsReset>(&e)) return r->streams == std::vector<StreamId>{3};
        return false;
    };
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return outgoing_done();
    }));
    // All twenty messages come out before the reset itself.
    std::size_t messages = 0;
    bool reset_seen = false;
    for (const auto& e : peers.server_events) {
        if (auto* m = std::get_if<Message>(&e)) {
            EXPECT_FALSE(reset_seen);
            EXPECT_EQ(m->data, message_bytes(3000, static_cast<std::uint32_t>(messages++)));
        }
        if (auto* r = std::get_if<IncomingStreamsReset>(&e)) reset_seen = r->streams == std::vector<StreamId>{3};
    }
    EXPECT_EQ(messages, 20u);
    EXPECT_TRUE(reset_seen);
    // Reused after the reset, the stream's SSNs start at zero again on both ends.
    ASSERT_TRUE(peers.client.send(3, 51, message_bytes(10, 99)));
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return peers.server_message_count() == 21;
    }));
    EXPECT_EQ(peers.messages_at_server().back().data, message_bytes(10, 99));
}

TEST(Association, ShutsDownGracefullyAndAbortReachesThePeer) {
    Peers peers({});
    ASSERT_TRUE(peers.connect());
    ASSERT_TRUE(peers.client.send(0, 51, message_bytes(5000, 1)));
    peers.client.shutdown();
    auto closed = [](const std::vector<AssociationEvent>& events) -> const Closed* {
        for (const auto& e : events)
            if (auto* c = std::get_if<Closed>(&e)) return c;
        return nullptr;
    };
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return closed(peers.client_events) && closed(peers.server_events);
    }));
    EXPECT_FALSE(closed(peers.server_events)->error);
    EXPECT_EQ(peers.messages_at_server().size(), 1u);

    Peers aborting({});
    ASSERT_TRUE(aborting.connect());
    aborting.client.abort();
    ASSERT_TRUE(aborting.link.run_until([&] {
        aborting.read();
        return closed(aborting.server_events) != nullptr;
    }));
    ASSERT_TRUE(closed(aborting.server_events)->error);
    EXPECT_FALSE(aborting.server.send(0, 51, Bytes(1)));
}

TEST(Association, GivesUpWhenThePeerGoesSilent) {
    Peers peers({});
    ASSERT_TRUE(peers.connect());
    peers.link.filter = [](int, const Bytes&) { return false; };
    ASSERT_TRUE(peers.client.send(0, 51, Bytes(10, 1)));
    ASSERT_TRUE(peers.link.run_until([&] {
        peers.read();
        return peers.client.state() == AssociationState::Closed;
    }, 3600s));
    const auto* closed = std::get_if<Closed>(&peers.client_events.back());
    ASSERT_TRUE(closed && closed->error);
    EXPECT_EQ(closed->error->kind(), ErrorKind::TimedOut);    // Ten expiries resend, backing off; the eleventh gives up.
    EXPECT_EQ(peers.client.stats().retransmission_timeouts, 10u);
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
