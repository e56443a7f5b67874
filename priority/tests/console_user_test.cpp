// The console user is whoever owns the service's X display, not whoever runs the service: only that
// user's host is served, and the pipes are opened to that user's group.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "quillmarsh/platform/named_pipes.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

constexpr uid_t kDisplayUser = 65534;

// A local display's socket owned by `owner`, on a number held by the X servers' own lock file so
// that no X server starts on it meanwhile.
class DisplaySocket {
public:
    explicit DisplaySocket(uid_t owner) {
        const std::filesystem::path folder = "/tmp/.X11-unix";
        if (std::filesystem::create_directory(folder)) ::chmod(folder.c_str(), 01777);
        for (int number = 700; number < 800 && name_.empty(); ++number) {
            const auto lock = fmt::format("/tmp/.X{}-lock", number);
            int lock_fd = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
            if (lock_fd < 0) continue;
            const auto pid = fmt::format("{:>10}\n", ::getpid());
            const bool locked = ::write(lock_fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
            ::close(lock_fd);
            lock_ = lock;
            if (!locked) return;
            path_ = folder / fmt::format("X{}", number);
            ::unlink(path_.c_str());
            fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::strcpy(address.sun_path, path_.c_str());
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
                ::chown(path_.c_str(), owner, static_cast<gid_t>(-1)) != 0) {
                return;
            }
            name_ = fmt::format(":{}", number);
        }
    }
    ~DisplaySocket() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
        if (!lock_.empty()) ::unlink(lock_.c_str());
    }
    DisplaySocket(const DisplaySocket&) = delete;
    DisplaySocket& operator=(const DisplaySocket&) = delete;

    // ":N", for DISPLAY; empty when no display could be set up.
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string lock_;
    std::filesystem::path path_;
    int fd_ = -1;
};

TEST(ConsoleUser, OnlyTheDisplaysUserIsServedNotTheSystem) {
    DisplaySocket display(kDisplayUser);
    ASSERT_FALSE(display.name().empty());
    ServiceMachine service;
    // The display's user must reach the stand-in host's pipe folder.
    ::chmod(service.machine().root().c_str(), 0755);
    service.write_hosts(kTestHost.string() + "\r\n");
    ::setenv("DISPLAY", display.name().c_str(), 1);
    const bool started = service.start_service();
    ::unsetenv("DISPLAY");
    ASSERT_TRUE(started);

    const passwd* display_user = ::getpwuid(kDisplayUser);
    ASSERT_NE(display_user, nullptr);
    struct stat info{};
    ASSERT_EQ(::stat(platform::pipe_socket_path(platform::kGpuPriorityPipe).c_str(), &info), 0);
    EXPECT_EQ(info.st_gid, display_user->pw_gid);

    auto system_host = service.host({"gpu"});
    EXPECT_EQ(system_host->read_line(), "N");
    auto console_host = service.host({"--reuid=65534", "--regid=65534", "--init-groups", kTestHost.string(), "gpu"},
                                     "/usr/bin/setpriv");
    EXPECT_EQ(console_host->read_line(), "R");
}

}  // namespace
}  // namespace quillmarsh::priority::testing
