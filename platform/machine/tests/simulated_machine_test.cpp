#include "quillmarsh/platform/simulated_machine.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "quillmarsh/platform/screen_copy.hpp"
#include "quillmarsh/platform/send_input.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

namespace machine = simulated_machine;

class SimulatedMachine : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("QUILLMARSH_MACHINE_DIR", dir_.path().c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv(machine::kHelperSessionVariable);
    }
    void TearDown() override { ::unsetenv(machine::kHelperSessionVariable); }
    testing::TempDir dir_;
};

TEST_F(SimulatedMachine, SessionsAreUnixSessionsExceptInAHelper) {
    EXPECT_EQ(process_session_id(::getpid()), static_cast<std::uint32_t>(::getsid(0)));
    ::setenv(machine::kHelperSessionVariable, "7", 1);
    EXPECT_EQ(process_session_id(::getpid()), 7u);
    EXPECT_EQ(process_session_id(::getppid()), static_cast<std::uint32_t>(::getsid(::getppid())));
}

TEST_F(SimulatedMachine, OnlyAKnownLockCountsAsLocked) {
    EXPECT_FALSE(session_locked(3));
    machine::set_session_locked(3, true);
    EXPECT_TRUE(session_locked(3));
    EXPECT_FALSE(session_locked(4));
    machine::set_session_locked(3, false);
    EXPECT_FALSE(session_locked(3));
}

TEST_F(SimulatedMachine, DesktopAndForeground) {
    EXPECT_EQ(input_desktop_name(), "Default");
    machine::set_input_desktop("Winlogon");
    EXPECT_EQ(input_desktop_name(), "Winlogon");
    machine::set_input_desktop(std::nullopt);
    EXPECT_EQ(input_desktop_name(), std::nullopt) << "a desktop whose name cannot be read";
    EXPECT_EQ(foreground_image(), std::nullopt);
    machine::set_foreground_image("/windows/system32/logonui.exe");
    EXPECT_EQ(foreground_image(), std::filesystem::path("/windows/system32/logonui.exe"));
}

TEST_F(SimulatedMachine, AGpuClassBelongsToOneProcessAndEndsWithIt) {
    pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    ASSERT_GE(pidfd, 0);
    ASSERT_TRUE(set_gpu_priority_class(pidfd, kGpuPriorityRealtime));
    EXPECT_EQ(machine::gpu_priority_class(child), kGpuPriorityRealtime);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    EXPECT_EQ(machine::gpu_priority_class(child), std::nullopt) << "a later process with that pid has no class";
    EXPECT_FALSE(set_gpu_priority_class(pidfd, kGpuPriorityNormal)) << "an ended process cannot be set";
    ::close(pidfd);
}

TEST_F(SimulatedMachine, WithoutADisplayInputIsRecordedInOrder) {
    Input key;
    key.type = kInputKeyboard;
    key.keyboard = {0x41, 0x1E, kKeyEventKeyUp, 0, 0};
    Input mouse;
    mouse.type = kInputMouse;
    mouse.mouse = {-3, 4, 120, kMouseEventWheel | kMouseEventMove, 0, 0};
    const Input inputs[] = {key, mouse};
    EXPECT_EQ(send_input(inputs), 2u);
    EXPECT_EQ(machine::recorded_input(),
              (std::vector<std::string>{"key vk=65 scan=30 flags=2", "mouse dx=-3 dy=4 data=120 flags=2049"}));
}

TEST_F(SimulatedMachine, TheVirtualScreenIsCopiedAndScaled) {
    // 4 x 2: left half black, right half white.
    ScreenPicture screen{4, 2, {}};
    for (int row = 0; row < 2; ++row) {
        for (int x = 0; x < 4; ++x) {
            const std::uint8_t v = x < 2 ? 0 : 255;
            screen.pixels.insert(screen.pixels.end(), {v, v, v, 0});
        }
    }
    machine::set_virtual_screen(screen);
    auto copier = open_screen_copier();
    ASSERT_TRUE(copier);
    auto same = copier->copy({2, 0, 2, 2, 2, 2});
    ASSERT_TRUE(same);
    std::vector<std::uint8_t> white;
    for (int i = 0; i < 4; ++i) white.insert(white.end(), {255, 255, 255, 0});
    EXPECT_EQ(std::vector<std::uint8_t>(same->begin(), same->end()), white);
    auto scaled = copier->copy({0, 0, 4, 2, 2, 2});
    ASSERT_TRUE(scaled);
    EXPECT_EQ((*scaled)[0], 0);
    EXPECT_GE((*scaled)[4], 250) << "white, within the box filter's fixed-point rounding";
    EXPECT_FALSE(copier->copy({-1, 0, 2, 2, 2, 2})) << "partly off the screen";
    EXPECT_FALSE(copier->copy({3, 0, 2, 2, 2, 2}));
}

}  // namespace
}  // namespace quillmarsh::platform
