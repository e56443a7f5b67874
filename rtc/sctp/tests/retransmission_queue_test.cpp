#include <gtest/gtest.h>

#include "retransmission_queue.hpp"

namespace quillmarsh::rtc::sctp {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMtu = 1200;
constexpr std::size_t kPayload = 1000;
constexpr std::uint32_t kFirstTsn = 100;

// A queue with `chunks` chunks of kPayload bytes sent, TSNs kFirstTsn onwards.
struct Sender {
    SendQueue unsent{kPayload};
    RetransmissionQueue queue{unsent, kMtu};
    Instant now{};
    std::vector<std::uint32_t> sent;  // TSNs in sending order, retransmissions included

    explicit Sender(std::uint32_t peer_rwnd = 1 << 20) { queue.start(kFirstTsn, peer_rwnd); }

    // Sends new chunks while cwnd allows.
    void fill() {
        Bytes data(kPayload, 7);
        for (;;) {
            while (queue.has_retransmits())
                if (auto* c = queue.next_retransmit(kMtu, now, false, queue.take_fast_retransmit()))
                    sent.push_back(c->tsn);
                else
                    return;
            if (unsent.empty()) unsent.push(0, 51, data, {}, now);
            if (!queue.window_allows(kPayload, true, false)) return;
            sent.push_back(queue.send_new(unsent.cut(kPayload, queue.next_tsn()), now)->tsn);
        }
    }
    // A SACK of everything through `cumulative`, and of the TSNs kFirstTsn + [start, end] given.
    void sack(std::uint32_t cumulative, std::vector<std::pair<std::uint32_t, std::uint32_t>> blocks = {}) {
        SackChunk s;
        s.cumulative_tsn_ack = cumulative;
        s.a_rwnd = 1 << 20;
        for (auto [first, last] : blocks)
            s.gaps.push_back({static_cast<std::uint16_t>(first - cumulative), static_cast<std::uint16_t>(last - cumulative)});
        now += 1ms;
        ASSERT_TRUE(queue.handle_sack(s, now));
    }
};

TEST(RetransmissionQueue, SlowStartGrowsByOneMtuPerAdvancingSackWhileTheWindowIsFull) {
    Sender s;
    s.fill();
    const std::uint32_t initial = s.queue.cwnd();
    EXPECT_EQ(initial, std::min(4 * kMtu, std::max(2 * kMtu, 4380u)));
    EXPECT_EQ(s.queue.outstanding(), 4 * kPayload);
    s.sack(kFirstTsn + 1);  // two chunks acknowledged: still one MTU at most
    EXPECT_EQ(s.queue.cwnd(), initial + kMtu);
    // The window was not filled again, so it does not grow.
    s.sack(kFirstTsn + 3);
    EXPECT_EQ(s.queue.cwnd(), initial + kMtu);
    s.fill();
    s.sack(s.queue.next_tsn() - 1);
    EXPECT_EQ(s.queue.cwnd(), initial + 2 * kMtu);
}

TEST(RetransmissionQueue, CongestionAvoidanceGrowsByOneMtuPerWindowAcknowledged) {
    Sender s;
    s.fill();
    // Leave slow start through a loss: the window halves, to no less than four MTUs.
    s.sack(kFirstTsn - 1, {{kFirstTsn + 1, kFirstTsn + 1}});
    s.sack(kFirstTsn - 1, {{kFirstTsn + 1, kFirstTsn + 2}});
    s.sack(kFirstTsn - 1, {{kFirstTsn + 1, kFirstTsn + 3}});
    ASSERT_TRUE(s.queue.in_fast_recovery());
    EXPECT_EQ(s.queue.ssthresh(), 4 * kMtu);
    s.fill();
    s.sack(s.queue.next_tsn() - 1);
    ASSERT_FALSE(s.queue.in_fast_recovery());
    const std::uint32_t cwnd = s.queue.cwnd();
    std::uint32_t acked = 0;
    while (s.queue.cwnd() == cwnd) {
        s.fill();
        acked += static_cast<std::uint32_t>(s.queue.outstanding());
        s.sack(s.queue.next_tsn() - 1);
        ASSERT_LT(acked, 3 * cwnd);
    }
    EXPECT_EQ(s.queue.cwnd(), cwnd + kMtu);
    EXPECT_GE(acked, cwnd);
}

TEST(RetransmissionQueue, ALossIsFastRetransmittedOnceAtTheThirdMissAndHalvesTheWindow) {
    Sender s;
    for (int i = 0; i < 20; ++i) {  // grow the window a little first
        s.fill();
        s.sack(s.queue.next_tsn() - 1);
    }
    s.fill();
    const std::uint32_t lost = s.queue.cumulative_ack() + 1;
    const std::uint32_t cwnd = s.queue.cwnd();
    const std::size_t sent_before = s.sent.size();
    // Three SACKs, each acknowledging one more chunk beyond the lost one.
    for (std::uint32_t i = 1; i <= 3; ++i) {
        s.sack(lost - 1, {{lost + 1, lost + i}});
        if (i < 3) {
            EXPECT_FALSE(s.queue.has_retransmits()) << i;
        }
    }
    EXPECT_TRUE(s.queue.in_fast_recovery());
    EXPECT_EQ(s.queue.ssthresh(), std::max(cwnd / 2, 4 * kMtu));
    EXPECT_EQ(s.queue.cwnd(), s.queue.ssthresh());
    EXPECT_EQ(s.queue.fast_retransmits(), 1u);
    s.fill();
    ASSERT_GT(s.sent.size(), sent_before);
    EXPECT_EQ(s.sent[sent_before], lost);
    // More reports of it missing, while the retransmission travels, do not send it again.
    for (std::uint32_t i = 4; i <= 10; ++i) s.sack(lost - 1, {{lost + 1, lost + i}});
    s.fill();
    EXPECT_EQ(std::count(s.sent.begin(), s.sent.end(), lost), 2);
    EXPECT_EQ(s.queue.fast_retransmits(), 1u);
    // The window stays put until recovery ends.
    EXPECT_EQ(s.queue.cwnd(), s.queue.ssthresh());
    s.sack(s.queue.next_tsn() - 1);
    EXPECT_FALSE(s.queue.in_fast_recovery());
}

TEST(RetransmissionQueue, ALostRetransmissionIsFoundOnceWhatWasSentAfterItArrives) {
    Sender s;
    for (int i = 0; i < 20; ++i) {
        s.fill();
        s.sack(s.queue.next_tsn() - 1);
    }
    s.fill();
    const std::uint32_t lost = s.queue.cumulative_ack() + 1;
    const std::uint32_t last_before = s.queue.next_tsn() - 1;
    for (std::uint32_t i = 1; i <= 3; ++i) s.sack(lost - 1, {{lost + 1, lost + i}});
    s.sack(lost - 1, {{lost + 1, last_before}});  // everything else of that round arrived
    s.fill();                                     // the retransmission, then new chunks
    const std::uint32_t sent_after = s.queue.next_tsn() - 1;
    ASSERT_GT(sent_after, last_before);
    // The new chunks arrive and the retransmission does not: three reports and it goes again.
    for (std::uint32_t tsn = last_before + 1; tsn <= last_before + 3; ++tsn) s.sack(lost - 1, {{lost + 1, tsn}});
    s.fill();
    EXPECT_EQ(std::count(s.sent.begin(), s.sent.end(), lost), 3);
    EXPECT_EQ(s.queue.fast_retransmits(), 2u);
}

TEST(RetransmissionQueue, ATimeoutShrinksTheWindowToOneMtuAndResendsWithinIt) {
    Sender s;
    for (int i = 0; i < 10; ++i) {
        s.fill();
        s.sack(s.queue.next_tsn() - 1);
    }
    s.fill();
    const std::uint32_t cwnd = s.queue.cwnd();
    const std::size_t sent_before = s.sent.size();
    s.queue.handle_t3_expiry(s.now);
    EXPECT_EQ(s.queue.cwnd(), kMtu);
    EXPECT_EQ(s.queue.ssthresh(), std::max(cwnd / 2, 4 * kMtu));
    EXPECT_EQ(s.queue.outstanding(), 0u);
    s.fill();
    ASSERT_EQ(s.sent.size(), sent_before + 1);  // one MTU: one chunk
    EXPECT_EQ(s.sent.back(), s.queue.cumulative_ack() + 1);
}

TEST(RetransmissionQueue, RespectsThePeersWindowButProbesAClosedOne) {
    Sender s(3 * kPayload);
    s.fill();
    EXPECT_EQ(s.sent.size(), 3u);
    EXPECT_EQ(s.queue.peer_rwnd(), 0u);
    SackChunk closed{kFirstTsn + 2, 0, {}, {}};
    ASSERT_TRUE(s.queue.handle_sack(closed, s.now));
    EXPECT_FALSE(s.queue.window_allows(kPayload, true, false));
    EXPECT_TRUE(s.queue.window_allows(kPayload, false, false));  // nothing outstanding: one chunk may probe
}

}  // namespace
}  // namespace quillmarsh::rtc::sctp
