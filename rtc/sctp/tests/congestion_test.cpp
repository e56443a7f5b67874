// The association's sender against a slower receiver, a single loss and a silent path, on the
// simulated link's virtual clock.
#include <gtest/gtest.h>

#include "quillmarsh/rtc/sctp/association.hpp"
#include "quillmarsh/rtc/testing/sim_link.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;
using Link = rtc::testing::SimLink<Association>;

constexpr std::size_t kMessage = 64 * 1024;

AssociationConfig config(Side side) {
    AssociationConfig c;
    c.side = side;
    c.max_receive_buffer = 4 * 1024 * 1024;
    c.initial_tsn = 1000;
    return c;
}

bool carries_data(const Bytes& packet) {
    auto parsed = parse_packet(packet);
    return parsed && std::any_of(parsed->chunks.begin(), parsed->chunks.end(),
                                 [](const Chunk& c) { return std::holds_alternative<DataChunk>(c); });
}

struct Transfer {
    Association client{config(Side::Client)};
    Association server{config(Side::Server)};
    Link link;
    std::size_t received = 0;

    explicit Transfer(Link::Settings settings) : link(client, server, settings) {}

    void read() {
        while (auto e = server.poll_event())
            if (auto* m = std::get_if<Message>(&*e)) received += m->data.size();
        while (client.poll_event()) {
        }
    }
    bool connect() {
        client.connect(link.now);
        return link.run_until([&] {
            read();
            return client.state() == AssociationState::Established && server.state() == AssociationState::Established;
        });
    }
    // Sends `messages` messages and runs until they all arrived; `step` sees the sender after every step.
    template <class Step>
    bool send(int messages, Step step) {
        Bytes data(kMessage, 0x42);
        for (int i = 0; i < messages; ++i)
            if (!client.send(1, 51, data)) return false;
        std::size_t want = received + static_cast<std::size_t>(messages) * kMessage;
        return link.run_until([&] {
            read();
            step(client.stats());
            return received == want;
        });
    }
};

TEST(Congestion, ASlowerReceiverLosesOnlyWhereTheWindowProbesAndTheWindowFollowsTheRules) {
    // 10 MB/s into the receiver through a 64 KiB queue, 5 ms each way: the window tops out near 165 kB.
    Transfer t({.latency = 5ms, .bottleneck_bytes_per_second = 10e6, .bottleneck_queue_bytes = 64 * 1024});
    ASSERT_TRUE(t.connect());
    const std::uint32_t mtu = 1140;
    AssociationStats last = t.client.stats();
    int reductions = 0;
    std::uint64_t slow_start_drops = 0;
    int violations = 0;
    auto step = [&](const AssociationStats& s) {
        if (s.ssthresh < last.ssthresh || (s.ssthresh != last.ssthresh && s.cwnd < last.cwnd)) {
            if (reductions++ == 0) slow_start_drops = t.link.queue_drops(1);
            // Halved on loss, never below four MTUs, and the window goes on from there.
            EXPECT_EQ(s.ssthresh, std::max(last.cwnd / 2, 4 * mtu));
            EXPECT_EQ(s.cwnd, s.ssthresh);
        } else if (last.cwnd > last.ssthresh && s.cwnd > last.cwnd + mtu) {
            ++violations;  // past slow start the window grows by one MTU at a time
        }
        last = s;
    };
    ASSERT_TRUE(t.send(128, step));  // 8 MiB
    const auto stats = t.client.stats();
    ASSERT_GE(reductions, 1);
    EXPECT_GT(slow_start_drops, 0u);
    // After slow start, each time the window reaches the queue's end a few packets are lost at most,
    // and each such round costs one halving.
    const std::uint64_t later_drops = t.link.queue_drops(1) - slow_start_drops;
    EXPECT_LE(later_drops, 4u * static_cast<std::uint64_t>(reductions - 1));
    EXPECT_LE(reductions, 3);
    EXPECT_EQ(t.link.queue_drops(0), 0u);  // the SACKs back
    EXPECT_EQ(stats.retransmission_timeouts, 0u);
    EXPECT_EQ(violations, 0);
    // Every lost chunk is resent once, by fast retransmit (a packet may hold the end of one message
    // and the start of the next).
    EXPECT_GE(stats.retransmissions, t.link.queue_drops(1));
    EXPECT_LE(stats.retransmissions, 2 * t.link.queue_drops(1));
    EXPECT_EQ(stats.retransmissions, stats.fast_retransmits);
}

TEST(Congestion, ASingleLossIsResentOnceByFastRetransmit) {
    Transfer t({.latency = 10ms});
    ASSERT_TRUE(t.connect());
    int data_packets = 0;
    std::optional<std::uint32_t> lost_tsn;
    int lost_tsn_sent = 0;
    t.link.filter = [&](int from, const Bytes& packet) {
        if (from != 0 || !carries_data(packet)) return true;
        auto parsed = parse_packet(packet);
        auto tsn = std::get<DataChunk>(parsed->chunks.back()).tsn;
        if (++data_packets == 40) lost_tsn = tsn;
        if (lost_tsn && tsn == *lost_tsn) ++lost_tsn_sent;
        return data_packets != 40;
    };
    ASSERT_TRUE(t.send(16, [](const AssociationStats&) {}));
    const auto stats = t.client.stats();
    EXPECT_EQ(lost_tsn_sent, 2);
    EXPECT_EQ(stats.fast_retransmits, 1u);
    EXPECT_EQ(stats.retransmissions, 1u);
    EXPECT_EQ(stats.retransmission_timeouts, 0u);
}

TEST(Congestion, ARetransmissionTimeoutResendsWithinTheOneMtuWindow) {
    Transfer t({.latency = 10ms});
    ASSERT_TRUE(t.connect());
    const auto silence_from = t.link.now + 50ms, silence_until = t.link.now + 150ms;
    std::optional<Instant> timed_out;
    int sent_in_first_round_trip = 0;  // while the window is one MTU
    t.link.filter = [&](int from, const Bytes& packet) {
        if (from != 0 || !carries_data(packet)) return true;
        if (!timed_out && t.client.stats().retransmission_timeouts > 0) timed_out = t.link.now;
        if (timed_out && t.client.stats().cwnd == 1140) ++sent_in_first_round_trip;
        return t.link.now < silence_from || t.link.now >= silence_until;
    };
    ASSERT_TRUE(t.send(16, [](const AssociationStats&) {}));
    ASSERT_TRUE(timed_out);
    // Until a SACK opens the window again, one packet of data.
    EXPECT_EQ(sent_in_first_round_trip, 1);
    EXPECT_EQ(t.client.stats().retransmission_timeouts, 1u);
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
