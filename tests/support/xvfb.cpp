#include "quillmarsh/test_support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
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

// Starts Xvfb on `display`, or on a free number of its own when it is empty: its pid and display. With
// `ignore_lock` it takes `display` although a lock file of ours holds the number.
std::optional<std::pair<pid_t, std::string>> spawn_server(const std::string& display, int width, int height,
                                                          bool ignore_lock = false) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return std::nullopt;
    std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> texts{"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"};
    if (!display.empty()) texts.insert(texts.begin() + 1, display);
    if (ignore_lock) texts.push_back("-nolock");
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

}  // namespace

std::optional<Xvfb> Xvfb::start(int width, int height) {
    auto started = spawn_server("", width, height);
    if (!started) return std::nullopt;
    return std::optional<Xvfb>(Xvfb(started->first, std::move(started->second), width, height));
}

void Xvfb::end_server() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string Xvfb::lock_path() const { return "/tmp/.X" + display_.substr(1) + "-lock"; }

void Xvfb::stop() {
    end_server();
    // The server's own form: its pid in ten columns; a live pid keeps other servers off the number.
    const int fd = ::open(lock_path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const std::string text = fmt::format("{:>10}\n", ::getpid());
    holding_ = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!holding_) ::unlink(lock_path().c_str());
}

bool Xvfb::start_again() {
    stop();
    // Our lock stays while the next server starts: a server another test starts meanwhile would
    // otherwise take the free number first.
    auto started = spawn_server(display_, width_, height_, holding_);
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
