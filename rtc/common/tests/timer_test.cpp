#include "quillmarsh/rtc/common/timer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillmarsh::rtc {
namespace {

using namespace std::chrono_literals;
using Expiry = Timer::Expiry;

const Instant kStart = Instant{} + 1h;

std::string name(Expiry e) {
    switch (e) {
        case Expiry::NotDue: return "not due";
        case Expiry::Restart: return "restart";
        case Expiry::GiveUp: return "give up";
    }
    return "?";
}

// Sends whenever the timer says so, at each deadline, and writes down when and what it said.
std::vector<std::string> run(Timer timer, int steps) {
    std::vector<std::string> seen;
    auto now = kStart;
    timer.start(now);
    for (int i = 0; i < steps && timer.running(); ++i) {
        now = *timer.deadline();
        auto expiry = timer.handle_timeout(now);
        seen.push_back(std::to_string((now - kStart) / 1ms) + " " + name(expiry));
        if (expiry == Expiry::Restart) timer.start(now);
    }
    return seen;
}

TEST(Timer, BacksOffToItsCeilingAndGivesUpAfterItsRestarts) {
    struct Case {
        const char* what;
        Timer::Backoff backoff;
        int steps;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        {"the ICE check pacing: 250 ms doubling to 2 s, seven sends",
         {250ms, 2s, 6},
         10,
         {"250 restart", "750 restart", "1750 restart", "3750 restart", "5750 restart", "7750 restart", "9750 give up"}},
        {"no restarts: the first expiry gives up", {1s, 60s, 0}, 5, {"1000 give up"}},
        {"no limit: it stays at the ceiling", {1s, 3s, UINT32_MAX}, 5,
         {"1000 restart", "3000 restart", "6000 restart", "9000 restart", "12000 restart"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(Timer(c.backoff), c.steps), c.expected);
    }
}

TEST(Timer, IsNotDueBeforeItsDeadlineNorWhenStoppedAndResetForgetsOnlyTheBackoff) {
    Timer timer({100ms, 1s, 3});
    EXPECT_EQ(timer.handle_timeout(kStart), Expiry::NotDue);  // never started
    timer.start(kStart);
    EXPECT_EQ(timer.handle_timeout(kStart + 99ms), Expiry::NotDue);
    EXPECT_EQ(timer.handle_timeout(kStart + 100ms), Expiry::Restart);
    EXPECT_FALSE(timer.running());  // the owner restarts it when it sends again
    EXPECT_EQ(timer.interval(), 200ms);
    EXPECT_EQ(timer.starts(), 1u);
    timer.start(kStart + 100ms);
    timer.reset();  // an answer to an earlier send: the one in flight still has its deadline
    EXPECT_EQ(timer.interval(), 100ms);
    EXPECT_EQ(timer.starts(), 0u);
    EXPECT_EQ(timer.deadline(), kStart + 300ms);
    timer.stop();
    EXPECT_EQ(timer.handle_timeout(kStart + 10s), Expiry::NotDue);
    timer.set_interval(5s);  // a measured interval, held to the ceiling
    timer.start(kStart);
    EXPECT_EQ(timer.deadline(), kStart + 1s);
}

}  // namespace
}  // namespace quillmarsh::rtc
