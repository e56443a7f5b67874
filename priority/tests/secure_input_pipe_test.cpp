// The running service's secure-input pipe and its helpers.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "pipe_test_helpers.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

namespace machine = platform::simulated_machine;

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

}  // namespace
}  // namespace quillmarsh::priority::testing
