#include "quillmarsh/test_support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include <fmt/format.h>

extern char** environ;

namespace quillmarsh::test_support {

namespace {

// Starts Xvfb on `display`, whose lock file this process holds: its pid and display.
std::optional<std::pair<pid_t, std::string>> spawn_server(const std::string& display, int width, int height) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return std::nullopt;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> texts{"Xvfb", display, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset", "-nolock"};
    std::vector<char*> argv;
    for (auto& text : texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    pid_t pid = -1;
    int err = ::posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ready[1]);
    if (err != 0) {
        ::close(ready[0]);
        return std::nullopt;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    pollfd waiting{ready[0], POLLIN, 0};
    while (::poll(&waiting, 1, 20000) > 0) {
        char c;
        if (::read(ready[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(ready[0]);
    if (number.empty()) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::nullopt;
    }
    return std::pair{pid, ":" + number};
}

// The server's own lock file: its pid in ten columns. A live pid keeps other servers off the number.
bool write_lock(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string text = fmt::format("{:>10}\n", ::getpid());
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) ::unlink(path.c_str());
    return written;
}

std::string lock_path_of(int number) { return fmt::format("/tmp/.X{}-lock", number); }

// A display number from 100 up whose lock file this process now holds and that no socket names: low
// numbers are where servers that take the first free number land (-displayfd scans from 0), and :0 is a
// user's.
std::optional<int> hold_display_number() {
    constexpr int kFirst = 100, kCount = 800;
    const int offset = static_cast<int>(::getpid()) % kCount;
    for (int i = 0; i < kCount; ++i) {
        const int number = kFirst + (offset + i) % kCount;
        struct stat socket_file {};
        if (::stat(fmt::format("/tmp/.X11-unix/X{}", number).c_str(), &socket_file) == 0) continue;
        if (write_lock(lock_path_of(number))) return number;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Xvfb> Xvfb::start(int width, int height) {
    const auto number = hold_display_number();
    if (!number) return std::nullopt;
    auto started = spawn_server(fmt::format(":{}", *number), width, height);
    if (!started) {
        ::unlink(lock_path_of(*number).c_str());
        return std::nullopt;
    }
    std::optional<Xvfb> server(Xvfb(started->first, std::move(started->second), width, height));
    server->holding_ = true;
    return server;
}

void Xvfb::end_server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string Xvfb::lock_path() const { return lock_path_of(std::stoi(display_.substr(1))); }

void Xvfb::stop() { end_server(); }

bool Xvfb::start_again() {
    stop();
    // Our lock stays while the next server starts: a server another test starts meanwhile would
    // otherwise take the number first.
    auto started = spawn_server(display_, width_, height_);
    if (!started) return false;
    pid_ = started->first;
    return true;
}

Xvfb::Xvfb(Xvfb&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      display_(std::move(other.display_)),
      width_(other.width_),
      height_(other.height_),
      holding_(std::exchange(other.holding_, false)) {}

Xvfb::~Xvfb() {
    end_server();
    if (holding_) ::unlink(lock_path().c_str());
}

}  // namespace quillmarsh::test_support
