#include "quillmarsh/platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <utility>

#include "quillmarsh/runtime/thread.hpp"

extern char** environ;

namespace quillmarsh::platform {
namespace {

int exit_code_of(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), stdin_fd_(other.stdin_fd_), exit_code_(other.exit_code_) {
    other.pid_ = -1;
    other.stdin_fd_ = -1;
}

ChildProcess::~ChildProcess() { close_stdin(); }

Result<void> ChildProcess::write_stdin(std::string_view bytes) {
    if (stdin_fd_ < 0) return fail("the child's input is closed");
    while (!bytes.empty()) {
        const ssize_t written = ::write(stdin_fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return fail(Error::from_errno(errno).context("could not write to the child"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

void ChildProcess::close_stdin() {
    if (stdin_fd_ >= 0) ::close(stdin_fd_);
    stdin_fd_ = -1;
}

Result<std::optional<int>> ChildProcess::try_wait() {
    if (exit_code_) return exit_code_;
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done < 0) return fail(Error::from_errno(errno).context("could not ask for the child's end"));
    if (done == 0) return std::optional<int>();
    exit_code_ = exit_code_of(status);
    return exit_code_;
}

Result<int> ChildProcess::wait() {
    if (exit_code_) return *exit_code_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        if (errno != EINTR) return fail(Error::from_errno(errno).context("could not wait for the child"));
    }
    exit_code_ = exit_code_of(status);
    return *exit_code_;
}

Result<void> ChildProcess::kill() {
    if (exit_code_) return {};
    if (::kill(pid_, SIGKILL) != 0 && errno != ESRCH) return fail(Error::from_errno(errno).context("could not end the child"));
    return {};
}

Result<ChildProcess> spawn_child(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    static std::once_flag ignore_sigpipe;
    std::call_once(ignore_sigpipe, [] { ::signal(SIGPIPE, SIG_IGN); });
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(Error::from_errno(errno).context("could not make the child's pipe"));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The child starts with the default SIGPIPE handling, whatever this process chose.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::vector<std::string> argv_text{program.string()};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe_fds[0]);
    if (spawned != 0) {
        ::close(pipe_fds[1]);
        return fail(Error::from_errno(spawned).context("could not start " + program.string()));
    }
    return ChildProcess(pid, pipe_fds[1]);
}

Result<void> start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    auto child = spawn_child(program, arguments);
    if (!child) return fail(std::move(child.error()));
    child->close_stdin();
    runtime::spawn_named_thread("child reaper", [started = std::move(*child)]() mutable { (void)started.wait(); }).detach();
    return {};
}

}  // namespace quillmarsh::platform
