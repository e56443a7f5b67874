// The running service seen from its pipes' clients.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <algorithm>

#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

namespace machine = platform::simulated_machine;

std::string key_frame_hex(std::uint16_t vk, int frames = 1) {
    std::string one = fmt::format("0100{:02x}{:02x}0000{}", vk & 0xFF, vk >> 8, std::string(24, '0'));
    std::string out;
    for (int i = 0; i < frames; ++i) out += one;
    return out;
}

std::string key_line(std::uint16_t vk) { return fmt::format("key vk={} scan=0 flags=0", vk); }

bool recorded(const std::string& line) {
    auto lines = machine::recorded_input();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A stopped process must not outlive its test; held by a pidfd, so a reused pid is never hit.
class KillAtExit {
public:
    explicit KillAtExit(pid_t pid) : pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))) {}
    ~KillAtExit() {
        if (pidfd_ < 0) return;
        ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
        ::close(pidfd_);
    }

private:
    int pidfd_;
};

class ServicePipes : public ::testing::Test {
protected:
    void SetUp() override {
        service_.write_hosts(kTestHost.string() + "\r\n");
        ASSERT_TRUE(service_.start_service());
    }
    ServiceMachine service_;
};

TEST_F(ServicePipes, InterrogateChangesNothingAndStopEndsTheProcessAtOnce) {
    auto manager = platform::ServiceManager::open(true);
    auto service = manager->open_service("QuillmarshPriority", true);
    ASSERT_TRUE(service);
    auto interrogated = service->control(platform::kServiceControlInterrogate);
    ASSERT_TRUE(interrogated);
    EXPECT_EQ(interrogated->current_state, platform::ServiceState::Running);
    EXPECT_EQ(interrogated->controls_accepted, platform::kServiceAcceptStop | platform::kServiceAcceptShutdown);

    auto holder = service_.host({"gpu"});
    EXPECT_EQ(holder->read_line(), "R");
    const pid_t pid = service_.service_pid();
    auto stopped = service->control(platform::kServiceControlStop);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->current_state, platform::ServiceState::Stopped);
    EXPECT_TRUE(eventually([&] { return service_.service_pid() == 0; }));
    EXPECT_EQ(machine::gpu_priority_class(holder->pid()), platform::kGpuPriorityRealtime) << "no restore on stop";
    EXPECT_GT(pid, 0);
}

// --- gpu-priority

TEST_F(ServicePipes, AListedHostIsRealtimeWhileItsPipeIsOpenAndNormalAfter) {
    auto host = service_.host({"gpu"});
    EXPECT_EQ(host->read_line(), "R");
    EXPECT_EQ(machine::gpu_priority_class(host->pid()), platform::kGpuPriorityRealtime);
    host->write_line("close");
    EXPECT_EQ(host->read_line(), "closed");
    EXPECT_TRUE(eventually([&] { return machine::gpu_priority_class(host->pid()) == platform::kGpuPriorityNormal; }));
}

TEST_F(ServicePipes, TheClassIsRestoredEvenWhenTheListChangedMeanwhile) {
    auto host = service_.host({"gpu"});
    EXPECT_EQ(host->read_line(), "R");
    service_.write_hosts("");
    host->write_line("close");
    EXPECT_EQ(host->read_line(), "closed");
    EXPECT_TRUE(eventually([&] { return machine::gpu_priority_class(host->pid()) == platform::kGpuPriorityNormal; }));
}

TEST_F(ServicePipes, TwoHostsAreEachRestoredWhenTheirOwnPipeCloses) {
    auto first = service_.host({"gpu"});
    auto second = service_.host({"gpu"});
    EXPECT_EQ(first->read_line(), "R");
    EXPECT_EQ(second->read_line(), "R");
    first->write_line("close");
    EXPECT_EQ(first->read_line(), "closed");
    EXPECT_TRUE(eventually([&] { return machine::gpu_priority_class(first->pid()) == platform::kGpuPriorityNormal; }));
    EXPECT_EQ(machine::gpu_priority_class(second->pid()), platform::kGpuPriorityRealtime);
}

// --- refusals

class Refusals : public ServicePipes, public ::testing::WithParamInterface<const char*> {};

// A copy of the stand-in host somewhere the service must not trust.
std::filesystem::path placed_host(const ServiceMachine& service, const std::string& where) {
    const auto folder = service.machine().root() / where;
    std::filesystem::create_directories(folder);
    const auto copy = folder / "quillmarsh-host";
    std::filesystem::copy_file(kTestHost, copy);
    if (where == "open") {
        ::chmod(folder.c_str(), 0777);
        service.write_hosts(kTestHost.string() + "\r\n" + copy.string() + "\r\n");
    }
    return copy;
}

TEST_P(Refusals, NothingOnTheSecurePipesAndNOnGpuPriority) {
    const auto program = placed_host(service_, GetParam());
    service_.lock(true);
    service_.show_sign_in_screen();
    machine::set_virtual_screen({4, 4, std::vector<std::uint8_t>(64, 0x80)});

    auto gpu = service_.host({"gpu"}, program);
    EXPECT_EQ(gpu->read_line(), "N");
    EXPECT_EQ(machine::gpu_priority_class(gpu->pid()), std::nullopt);

    auto input = service_.host({"input"}, program);
    EXPECT_EQ(input->read_line(), "connected");
    input->write_line("wait-closed");
    EXPECT_EQ(input->read_line(), "closed");

    auto screen = service_.host({"screen", "0", "0", "4", "4", "4", "4"}, program);
    EXPECT_EQ(screen->read_line(), "closed");
    EXPECT_TRUE(service_.helpers("secure-input-helper").empty());
    EXPECT_TRUE(service_.helpers("secure-screen-helper").empty());
}

INSTANTIATE_TEST_SUITE_P(PriorityService, Refusals, ::testing::Values("unlisted", "open"));

TEST_F(ServicePipes, AnUnreadableListRefusesEveryone) {
    service_.write_hosts(kTestHost.string() + "\r\n\xFF\r\n");
    auto gpu = service_.host({"gpu"});
    EXPECT_EQ(gpu->read_line(), "N");
}

// --- secure input

class SecureInput : public ServicePipes {
protected:
    void SetUp() override {
        ServicePipes::SetUp();
        service_.lock(true);
        service_.show_sign_in_screen();
    }
};

TEST_F(SecureInput, TheFirstLockedFrameStartsAHelperThatLaterFramesReuseInOrder) {
    auto host = service_.host({"input"});
    EXPECT_EQ(host->read_line(), "connected");
    host->write_line(key_frame_hex(0x41));
    EXPECT_EQ(host->read_line(), "sent");
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x41)); }));
    const auto helpers = service_.helpers("secure-input-helper");
    ASSERT_EQ(helpers.size(), 1u);

    // Split across writes, then two frames in one write.
    const std::string frame = key_frame_hex(0x42);
    host->write_line(frame.substr(0, 10));
    host->write_line(frame.substr(10));
    host->write_line(key_frame_hex(0x43) + key_frame_hex(0x44));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x44)); }));
    EXPECT_EQ(machine::recorded_input(),
              (std::vector<std::string>{key_line(0x41), key_line(0x42), key_line(0x43), key_line(0x44)}));
    EXPECT_EQ(service_.helpers("secure-input-helper"), helpers);
}

TEST_F(SecureInput, AnUnlockedFrameClosesTheHelperAndIsDropped) {
    auto host = service_.host({"input"});
    host->write_line(key_frame_hex(0x41));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x41)); }));
    service_.lock(false);
    host->write_line(key_frame_hex(0x42));
    EXPECT_TRUE(eventually([&] { return service_.helpers("secure-input-helper").empty(); }));
    service_.lock(true);
    host->write_line(key_frame_hex(0x43));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x43)); }));
    EXPECT_FALSE(recorded(key_line(0x42)));
}

TEST_F(SecureInput, AKilledHelperIsReplacedOnTheNextFrame) {
    auto host = service_.host({"input"});
    host->write_line(key_frame_hex(0x41));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x41)); }));
    const auto first = service_.helpers("secure-input-helper");
    ASSERT_EQ(first.size(), 1u);
    ::kill(first[0], SIGKILL);
    ASSERT_TRUE(eventually([&] { return service_.helpers("secure-input-helper").empty(); }));
    host->write_line(key_frame_hex(0x42));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x42)); }));
    const auto second = service_.helpers("secure-input-helper");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0], first[0]);
}

TEST_F(SecureInput, AnotherProgramInFrontOfTheSignInScreenGetsNothing) {
    auto host = service_.host({"input"});
    EXPECT_EQ(host->read_line(), "connected");
    host->write_line(key_frame_hex(0x40));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x40)); }));
    machine::set_foreground_image("/windows/explorer.exe");
    host->write_line(key_frame_hex(0x41));
    // An unlocked frame closes the helper's input: once it has ended, it has taken 0x41.
    service_.lock(false);
    host->write_line(key_frame_hex(0x42));
    ASSERT_TRUE(eventually([&] { return service_.helpers("secure-input-helper").empty(); }));
    EXPECT_EQ(machine::recorded_input(), std::vector<std::string>{key_line(0x40)});
}

TEST(SecureInputPipe, APipeNameTakenBeforeTheServiceStartedIsServedOnceReleased) {
    ServiceMachine service;
    service.write_hosts(kTestHost.string() + "\r\n");
    auto squatter = platform::PipeServer::create(platform::kSecureInputPipe);
    ASSERT_TRUE(squatter);
    ASSERT_TRUE(service.start_service());
    service.lock(true);
    service.show_sign_in_screen();
    { auto released = std::move(*squatter); }
    // The service takes the name at its next try, a second later.
    EXPECT_TRUE(eventually([] { return platform::connect_pipe(platform::kSecureInputPipe).has_value(); }));
    auto host = service.host({"input"});
    EXPECT_EQ(host->read_line(), "connected");
    host->write_line(key_frame_hex(0x41));
    EXPECT_TRUE(eventually([] { return recorded(key_line(0x41)); }));
}

TEST_F(SecureInput, AMalformedFrameDisconnectsTheClient) {
    auto host = service_.host({"input"});
    host->write_line("01" + std::string(32, '0') + "01");  // a key record whose last field is 1
    host->write_line("wait-closed");
    EXPECT_EQ(host->read_line(), "connected");
    EXPECT_EQ(host->read_line(), "sent");
    EXPECT_EQ(host->read_line(), "closed");
}

TEST_F(SecureInput, AStuckHelperLeavesOtherSessionsAlone) {
    auto stuck = service_.host({"input"});
    auto other = service_.host({"--new-session", "input"});
    EXPECT_EQ(other->read_line(), "connected");
    service_.lock_session(static_cast<std::uint32_t>(other->pid()), true);
    stuck->write_line(key_frame_hex(0x41));
    ASSERT_TRUE(eventually([] { return recorded(key_line(0x41)); }));
    const auto helper = service_.helpers("secure-input-helper");
    ASSERT_EQ(helper.size(), 1u);
    ::kill(helper[0], SIGSTOP);
    const KillAtExit stopped_helper(helper[0]);
    // Far more than a pipe holds: the service's write to the stopped helper cannot finish.
    stuck->write_line(key_frame_hex(0x45, 8000));
    other->write_line(key_frame_hex(0x42));
    EXPECT_TRUE(eventually([] { return recorded(key_line(0x42)); }));
    // The stuck helper is ended; its session's next frame gets a new one.
    EXPECT_TRUE(eventually([&] { return ::kill(helper[0], 0) != 0; }));
    stuck->write_line(key_frame_hex(0x46));
    EXPECT_TRUE(eventually([] { return recorded(key_line(0x46)); }));
}

// --- secure screen

class SecureScreen : public ServicePipes {
protected:
    void SetUp() override {
        ServicePipes::SetUp();
        service_.lock(true);
        service_.show_sign_in_screen();
        paint(0x20, 0x40, 0x60);
    }
    // The whole virtual screen (64 x 48) in one colour.
    static void paint(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        platform::ScreenPicture screen{64, 48, {}};
        for (int i = 0; i < 64 * 48; ++i) screen.pixels.insert(screen.pixels.end(), {blue, green, red, 0});
        machine::set_virtual_screen(screen);
    }
};

TEST_F(SecureScreen, AStaticScreenGivesOnePictureThenKeepAlives) {
    auto host = service_.host({"screen", "0", "0", "64", "48", "32", "24"});
    EXPECT_EQ(host->read_line(), "picture 32 24 204060");
    EXPECT_EQ(host->read_line(), "keepalive 32 24");
    EXPECT_EQ(host->read_line(), "keepalive 32 24");
    paint(0xFF, 0, 0);
    auto line = host->read_line();
    while (line == "keepalive 32 24") line = host->read_line();
    EXPECT_EQ(line, "picture 32 24 ff0000");
}

TEST_F(SecureScreen, UnlockingEndsTheHelper) {
    auto host = service_.host({"screen", "-16", "0", "64", "48", "64", "48"});
    // Partly off the screen: no picture, keep-alives only.
    EXPECT_EQ(host->read_line(), "keepalive 64 48");
    service_.lock(false);
    auto line = host->read_line();
    while (line == "keepalive 64 48") line = host->read_line();
    EXPECT_EQ(line, "closed");
}

TEST_F(SecureScreen, ASecondRequestEndsTheFirstHelper) {
    auto first = service_.host({"screen", "0", "0", "64", "48", "64", "48"});
    EXPECT_EQ(first->read_line(), "picture 64 48 204060");
    auto second = service_.host({"screen", "0", "0", "64", "48", "64", "48"});
    EXPECT_EQ(second->read_line(), "picture 64 48 204060");
    auto line = first->read_line();
    while (line == "keepalive 64 48") line = first->read_line();
    EXPECT_EQ(line, "closed");
    EXPECT_EQ(service_.helpers("secure-screen-helper").size(), 1u);
}

TEST_F(SecureScreen, AnUnlockedSessionOrABadRequestIsClosedWithoutAByte) {
    auto odd = service_.host({"screen", "0", "0", "64", "48", "33", "24"});
    EXPECT_EQ(odd->read_line(), "closed");
    auto too_wide = service_.host({"screen", "0", "0", "16385", "48", "32", "24"});
    EXPECT_EQ(too_wide->read_line(), "closed");
    service_.lock(false);
    auto unlocked = service_.host({"screen", "0", "0", "64", "48", "32", "24"});
    EXPECT_EQ(unlocked->read_line(), "closed");
    EXPECT_TRUE(service_.helpers("secure-screen-helper").empty());
}

}  // namespace
}  // namespace quillmarsh::priority::testing
