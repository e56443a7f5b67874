#include "capture/start_capture.hpp"

#include <gtest/gtest.h>

#include "display/simulated_machine.hpp"
#include "quillmarsh/common/log.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::capture {
namespace {

struct Attempts {
    int made = 0;
    int secure_checks_left = 100;
    std::vector<std::chrono::milliseconds> sleeps;
};

CaptureMachine failing_sign_in(Attempts& a, bool packaged) {
    return {.is_secure_desktop = [&a] { return a.secure_checks_left-- > 0; },
            .packaged = [packaged] { return packaged; },
            .sleep = [&a](std::chrono::milliseconds d) { a.sleeps.push_back(d); },
            .start_sign_in = [&a](const CaptureOptions&) -> Result<std::unique_ptr<CaptureSource>> {
                ++a.made;
                return fail(Error("the pipe is gone").context("the Quillmarsh priority service hung up"));
            }};
}

class StartCapture : public ::testing::Test {
protected:
    display::testing::ScopedMachine machine{std::vector<display::testing::Monitor>{}};
    host::testing::ScopedEnv no_synthetic{"QUILLMARSH_SYNTHETIC", std::nullopt};
    log::Capture logs;
};

TEST_F(StartCapture, FiveSignInAttemptsThenTheNormalChoice) {
    Attempts a;
    auto source = start_capture({.display = 0}, failing_sign_in(a, false));
    EXPECT_EQ(a.made, 5);
    EXPECT_EQ(a.sleeps, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(400)));
    for (int n = 1; n <= 4; ++n) {
        EXPECT_EQ(logs.count(fmt::format("sign-in screen, attempt {}: the Quillmarsh priority service hung up: the pipe is gone", n)), 1u);
    }
    EXPECT_EQ(logs.count("sign-in screen, attempt 5"), 0u);
    EXPECT_EQ(logs.count("sign-in screen stays black: the Quillmarsh priority service hung up: the pipe is gone"), 1u);
    ASSERT_FALSE(source) << "no monitor at the origin either";
    EXPECT_EQ(source.error().chain_text(), "no monitor to capture: the monitor was not found");
}

TEST_F(StartCapture, StoreEditionTriesOnce) {
    Attempts a;
    (void)start_capture({.display = 0}, failing_sign_in(a, true));
    EXPECT_EQ(a.made, 1);
    EXPECT_TRUE(a.sleeps.empty());
    EXPECT_TRUE(logs.contains("the computer is locked: Quillmarsh from the Microsoft Store cannot show the sign-in screen"));
    EXPECT_TRUE(logs.contains("sign-in screen: the Quillmarsh priority service hung up"));
    EXPECT_FALSE(logs.contains("stays black"));
}

TEST_F(StartCapture, SecureDesktopGoneStopsTrying) {
    Attempts a;
    a.secure_checks_left = 2;  // the choice's own check, then one retry
    (void)start_capture({.display = 0}, failing_sign_in(a, false));
    EXPECT_EQ(a.made, 2);
    EXPECT_EQ(logs.count("sign-in screen stays black"), 1u);
}

TEST_F(StartCapture, SyntheticWinsEvenOnTheSecureDesktop) {
    host::testing::ScopedEnv synthetic{"QUILLMARSH_SYNTHETIC", ""};
    Attempts a;
    auto source = start_capture({.display = 0, .frame_rate = 1000, .max_height = 720}, failing_sign_in(a, false));
    ASSERT_TRUE(source);
    EXPECT_EQ(a.made, 0);
    EXPECT_EQ((*source)->picture_size(), (PictureSize{1280, 720}));
    EXPECT_FALSE((*source)->gpu_device());
    EXPECT_FALSE((*source)->has_stopped());
}

}  // namespace
}  // namespace quillmarsh::host::capture
