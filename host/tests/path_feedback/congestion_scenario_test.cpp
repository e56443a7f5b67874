// One path through a congestion episode and back: the delay controller's story on the virtual clock.

#include <gtest/gtest.h>

#include "path_harness.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::path_feedback {
namespace {

using namespace testing;

constexpr auto kBaseDelay = milliseconds(20);

// The viewer's side: packets arrive in order, each no earlier than `spacing` after the one before.
class Link {
public:
    explicit Link(PathHarness& h) : h_(h) {}

    void send(Instant at, milliseconds spacing, milliseconds extra_delay = {}) {
        h_.send(at);
        Instant arrival = at + kBaseDelay + extra_delay;
        if (last_arrival_) arrival = std::max(arrival, *last_arrival_ + spacing);
        last_arrival_ = arrival;
        arrivals_.push_back(arrival);
    }
    // Feedback for every packet that arrived by `now`; returns the path rate cap afterwards.
    std::uint32_t feedback(Instant now) {
        std::vector<std::optional<Instant>> batch;
        while (reported_ + batch.size() < arrivals_.size() && arrivals_[reported_ + batch.size()] <= now) {
            batch.emplace_back(arrivals_[reported_ + batch.size()]);
        }
        if (!batch.empty()) h_.feedback(now, static_cast<std::uint16_t>(reported_), batch);
        reported_ += batch.size();
        return h_.cells->path_rate_cap.load();
    }
    bool drained() const { return reported_ == arrivals_.size(); }
    void forget_spacing() { last_arrival_.reset(); }

private:
    PathHarness& h_;
    std::vector<Instant> arrivals_;
    std::size_t reported_ = 0;
    std::optional<Instant> last_arrival_;
};

TEST(PathFeedbackController, CongestionEpisodeAndRecovery) {
    ::quillmarsh::log::Capture logs;
    PathHarness h(10000);
    Link link(h);
    Instant t = kStart;
    auto run = [&](milliseconds length, milliseconds send_every, milliseconds spacing, auto on_feedback,
                   milliseconds feedback_every = milliseconds(50)) {
        const Instant end = t + length;
        for (; t < end; t += milliseconds(1)) {
            if ((t - kStart) % send_every == milliseconds(0)) link.send(t, spacing);
            if ((t - kStart) % feedback_every == milliseconds(0)) {
                if (!on_feedback(link.feedback(t))) return;
            }
        }
    };

    // 1000-byte packets every 2 ms arrive as sent: 4000 kbit/s, no queue, the target stays at the ceiling.
    run(milliseconds(1000), milliseconds(2), milliseconds(2), [](std::uint32_t cap) {
        EXPECT_EQ(cap, kNoRateLimit);
        return true;
    });

    // Now sent every 1 ms but still leaving every 2 ms: the queue grows by 1 ms a packet.
    std::optional<Instant> episode, decrease;
    run(milliseconds(1000), milliseconds(1), milliseconds(2), [&](std::uint32_t cap) {
        std::lock_guard lock(h.cells->path_mutex);
        if (!episode && h.cells->path.queue > 30) episode = t;
        if (cap != kNoRateLimit) {
            decrease = t;
            EXPECT_EQ(cap, 3400u);  // 85 % of the 4000 kbit/s that arrive
            return false;
        }
        return true;
    });
    ASSERT_TRUE(episode && decrease);
    // Downloads are paced at the cap while the path queues.
    EXPECT_EQ(h.cells->rate_limit_while_queueing(t), 3400u);
    EXPECT_GE(*decrease - *episode, milliseconds(150));
    EXPECT_LE(*decrease - *episode, milliseconds(250));
    EXPECT_TRUE(logs.contains("ms): at most 3400 kbit/s (sent "));
    EXPECT_TRUE(logs.contains(", received 4000 kbit/s)"));

    t += milliseconds(1);

    // Less arrives (every 4 ms): the next decrease waits 500 ms after the last one.
    std::optional<std::uint32_t> lowered;
    run(milliseconds(1000), milliseconds(1), milliseconds(4), [&](std::uint32_t cap) {
        if (t - *decrease < milliseconds(500)) {
            EXPECT_EQ(cap, 3400u);
            return true;
        }
        lowered = cap;
        return false;
    });
    ASSERT_TRUE(lowered);
    EXPECT_LT(*lowered, 3400u);
    EXPECT_GE(*lowered, 1500u);
    EXPECT_EQ(logs.count("the path to the viewer queues"), 2u);

    // A trickle: decreases stop at 1500 kbit/s.
    std::uint32_t last = *lowered;
    run(milliseconds(4000), milliseconds(10), milliseconds(15), [&](std::uint32_t cap) {
        EXPECT_GE(cap, 1500u);
        EXPECT_LE(cap, last);
        last = cap;
        return true;
    });
    EXPECT_EQ(last, 1500u);

    // The queue drains; then 20 ms of queue neither lowers nor raises the target.
    while (!link.drained()) {
        link.feedback(t);
        t += milliseconds(50);
    }
    link.forget_spacing();
    // Two packets without queue renew the delay minimum; too few for a receive rate, so no growth.
    t += milliseconds(1500);
    link.send(t, milliseconds(0));
    link.send(t + milliseconds(10), milliseconds(0));
    t += milliseconds(50);
    EXPECT_EQ(link.feedback(t), 1500u);
    for (int i = 0; i < 20; ++i, t += milliseconds(50)) {
        for (int k = 0; k < 50; ++k) link.send(t - milliseconds(50) + milliseconds(k), milliseconds(0), milliseconds(20));
        EXPECT_EQ(link.feedback(t), 1500u);
    }
    {
        std::lock_guard lock(h.cells->path_mutex);
        EXPECT_GE(h.cells->path.queue, 10);
        EXPECT_LE(h.cells->path.queue, 30);
    }
    // Downloads keep the cap for 2 s after the last queue over 30 ms, then go at their own ceiling,
    // though the cap stays.
    const Instant last_congested = *h.cells->last_congested();
    EXPECT_LT(last_congested, t - milliseconds(2000));
    EXPECT_EQ(h.cells->rate_limit_while_queueing(last_congested + milliseconds(1999)), 1500u);
    EXPECT_EQ(h.cells->rate_limit_while_queueing(last_congested + milliseconds(2000)), kNoRateLimit);
    EXPECT_EQ(h.cells->rate_limit_while_queueing(t), kNoRateLimit);
    EXPECT_EQ(h.cells->path_rate_cap.load(), 1500u);

    // No queue, 8000 kbit/s arriving, one feedback a second: 2 % a step while the target is within
    // 1.1 / 0.95 of the level after the last decrease (less than 30 s ago), then 8 %, up to the ceiling.
    const std::uint32_t expected[] = {1530, 1561, 1592, 1624, 1656, 1689, 1723, 1757, 1898, 2050};
    double target = 1500;
    std::size_t step = 0;
    for (; step < 40; ++step) {
        for (int k = 0; k < 1000; ++k) link.send(t + milliseconds(k), milliseconds(0));
        t += milliseconds(1000);
        const auto cap = link.feedback(t);
        target = std::min(10000.0, target * (1500 * 1.1 > target * 0.95 ? 1.02 : 1.08));
        if (step < std::size(expected)) {
            EXPECT_EQ(cap, expected[step]) << step;
        }
        if (target >= 10000) {
            EXPECT_EQ(cap, kNoRateLimit) << "at the ceiling";
            break;
        }
        EXPECT_EQ(cap, static_cast<std::uint32_t>(std::lround(target))) << step;
    }
    EXPECT_EQ(step, 30u);
}

}  // namespace
}  // namespace quillmarsh::host::path_feedback
