#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "session/quality_control.hpp"

namespace quillmarsh::viewer::session {
namespace {

TEST(QualityControl, LadderKbps) {
    struct Case {
        std::uint32_t height, fps, kbps;
    } cases[] = {{600, 60, 7250},   {1080, 30, 12000}, {1080, 60, 20000}, {1080, 75, 25000}, {1080, 120, 30000},
                 {2160, 60, 80000}, {4320, 60, 80000}, {200, 60, 2000},   {361, 60, 2021},   {1440, 91, 60000}};
    for (const auto& c : cases) EXPECT_EQ(ladder_kbps(c.height, c.fps), c.kbps) << c.height << " " << c.fps;
    EXPECT_EQ(first_target_kbps(20000), 13333u);
    EXPECT_EQ(first_target_kbps(100000), 25000u);
    EXPECT_EQ(first_target_kbps(500), 500u);
}

RateControl rate_at(std::uint32_t target, std::uint32_t ceiling = 20000) {
    RateControl rate;
    rate.hold = 0;
    rate.probing = false;
    rate.target_kbps = target;
    rate.ceiling_kbps = ceiling;
    return rate;
}

TEST(QualityControl, EmergencyCut) {
    struct Case {
        std::uint32_t target, after;
    } cases[] = {{8000, 4000}, {2000, 1500}, {1500, 1500}};
    for (const auto& c : cases) {
        RateControl rate = rate_at(c.target);
        EXPECT_FALSE(rate.update(0.1, std::nullopt, true));
        EXPECT_EQ(rate.update(0.1, std::nullopt, true), c.after != c.target);
        EXPECT_EQ(rate.target_kbps, c.after);
        if (c.after != c.target) {
            EXPECT_EQ(rate.hold, 2u);
            EXPECT_FALSE(rate.update(0.0, std::nullopt, true));
            EXPECT_FALSE(rate.update(0.0, std::nullopt, true));
            EXPECT_EQ(rate.hold, 0u);
        }
    }
}

TEST(QualityControl, CongestionFloor) {
    struct Case {
        std::uint32_t target, ceiling, after;
    } cases[] = {{10000, 20000, 8000}, {2500, 20000, 2500}, {3000, 4000, 2400}, {2000, 20000, 2000}, {9000, 20000, 7200}, {7500, 20000, 7000}};
    for (const auto& c : cases) {
        RateControl rate = rate_at(c.target, c.ceiling);
        EXPECT_FALSE(rate.update(0.03, std::nullopt, true));
        rate.update(0.03, std::nullopt, true);
        EXPECT_EQ(rate.target_kbps, c.after) << c.target;
    }
}

TEST(QualityControl, ProbingClimbsToNinetyPercentThenGrowsAfterEight) {
    RateControl rate = rate_at(10000, 20000);
    rate.cut_active = true;
    rate.cut_from_kbps = 10000;
    rate.target_kbps = 5000;
    rate.probing = true;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 4; ++i) {
        rate.update(0.0, std::nullopt, true);
        seen.push_back(rate.target_kbps);
    }
    EXPECT_EQ(seen, (std::vector<std::uint32_t>{6250, 7812, 9000, 9000}));
    for (int i = 0; i < 6; ++i) rate.update(0.0, std::nullopt, true);
    EXPECT_EQ(rate.target_kbps, 9000u);
    rate.update(0.0, std::nullopt, true);  // eighth clean window since the last change
    EXPECT_EQ(rate.target_kbps, 10800u);
}

TEST(QualityControl, NoLossFractionNoDecision) {
    RateControl rate = rate_at(10000);
    rate.congested = true;
    EXPECT_FALSE(rate.update(std::nullopt, 50.0, true));
    EXPECT_FALSE(rate.congested);
    EXPECT_EQ(rate.min_rtt_ms, 50.0);
}

LadderSigns up() { return {.clean_near = true}; }
LadderSigns down() { return {.well_below = true}; }

TEST(QualityControl, LadderCooldownUpWaitAndEncoderCap) {
    ResolutionLadder ladder;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(ladder.decide(720, 2160, up()), 720u);  // the first ten are skipped
    std::uint32_t h = 720;
    int windows = 0;
    while (h == 720) {
        h = ladder.decide(h, 2160, up());
        ++windows;
    }
    EXPECT_EQ(windows, 30);
    EXPECT_EQ(h, 1080u);
    // undone early: the wait doubles, 30, 60, 120, then stays
    for (std::uint32_t wait : {60u, 120u, 120u}) {
        h = 1080;
        for (int i = 0; i < 2; ++i) ladder.decide(h, 2160, down());  // cooldown
        for (int i = 0; i < 6; ++i) h = ladder.decide(h, 2160, down());
        EXPECT_EQ(h, 720u);
        EXPECT_EQ(ladder.up_wait, wait);
        ladder.trial = true;
        ladder.trial_windows = 0;
    }
    // a trial that survives 60 windows resets the wait
    ladder.trial_windows = 58;
    ladder.cooldown = 0;
    ladder.decide(720, 2160, {});
    ladder.decide(720, 2160, {});
    EXPECT_FALSE(ladder.trial);
    EXPECT_EQ(ladder.up_wait, 30u);

    ResolutionLadder encoder;
    encoder.cooldown = 0;
    h = 1440;
    for (int i = 0; i < 10; ++i) h = encoder.decide(h, 2160, {.encoder_bound = true});
    EXPECT_EQ(h, 1080u);
    EXPECT_TRUE(encoder.capped);
    EXPECT_EQ(encoder.cap_height, 1440u);
    encoder.cooldown = 0;
    encoder.up_wait = 1;
    EXPECT_EQ(encoder.decide(1080, 2160, up()), 1080u);  // 1440 and above are not offered again

    ResolutionLadder severe;
    EXPECT_EQ(severe.decide(1080, 2160, {.severe_low = true}), 720u);  // not skipped in the cooldown
}

struct ControllerFixture {
    ControllerFixture() {
        auto [tx, rx] = runtime::unbounded<records::ControlMessage>();
        queue = std::move(rx);
        session.control_out = std::move(tx);
        session.requested_height->store(1080);
        session.requested_kbps->store(13333);
        session.shared->fps = 60;
        session.shared->height_cap = 2160;
        session.shared->adaptive_resolution = true;
    }
    LiveSession session;
    runtime::Receiver<records::ControlMessage> queue;
};

TEST(QualityControl, AHostPathRateNearTheTopDoesNotWrapIntoALowOne) {
    for (std::uint32_t path : {429496730u, 4294967294u, kUnknown}) {
        ControllerFixture f;
        f.session.shared->host_path_kbps = path;
        QualityController controller(f.session, 100000, 20000);
        for (int i = 0; i < 40; ++i) controller.update({.loss = 0.0, .kbps = 20000, .fps = 60});
        EXPECT_GE(f.session.requested_height->load(), 1080u) << path;
    }
}

TEST(QualityControl, HostLowStepsDownWithItsReason) {
    ControllerFixture f;
    f.session.shared->host_path_kbps = 3000;
    log::Capture capture;
    QualityController controller(f.session, 100000, 20000);
    for (int i = 0; i < 16; ++i) controller.update({.loss = 0.0, .kbps = 2000, .fps = 60});
    EXPECT_EQ(f.session.requested_height->load(), 720u);
    EXPECT_TRUE(capture.contains("resolution 1080p → 720p (the host measured the path at 3000 kbit/s)"));
    bool reasoned = false;
    while (auto m = f.queue.try_recv()) {
        if (auto* q = std::get_if<records::control::Quality>(&*m); q && q->reason) reasoned = q->max_height == 720u;
    }
    EXPECT_TRUE(reasoned);
}

}  // namespace
}  // namespace quillmarsh::viewer::session
