#include "quillmarsh/platform/session_helpers.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "quillmarsh/platform/processes.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::platform {

ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), pidfd_(std::exchange(other.pidfd_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    if (this != &other) {
        if (pidfd_ >= 0) ::close(pidfd_);
        pid_ = std::exchange(other.pid_, 0);
        pidfd_ = std::exchange(other.pidfd_, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (pidfd_ >= 0) ::close(pidfd_);
}

void ProcessHandle::terminate() const {
    if (pidfd_ >= 0) ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

Result<ProcessHandle> spawn_session_helper(std::uint32_t session, const std::vector<std::string>& arguments,
                                           std::optional<int> standard_input, std::optional<int> standard_output) {
    auto executable = current_executable();
    if (!executable) return fail(std::move(executable.error()));
    std::vector<std::string> argv_texts{executable->string()};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    auto environment = current_environment();
    const std::string prefix = std::string(simulated_machine::kHelperSessionVariable) + "=";
    std::erase_if(environment, [&](const std::string& entry) { return entry.starts_with(prefix); });
    environment.push_back(prefix + std::to_string(session));
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    auto attach = [&](int target, std::optional<int> fd, int null_mode) {
        if (fd) {
            posix_spawn_file_actions_adddup2(&actions, *fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null", null_mode, 0);
        }
    };
    attach(0, standard_input, O_RDONLY);
    attach(1, standard_output, O_WRONLY);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return fail(Error::from_errno(err).context("could not start the helper"));
    // A helper that has already ended and been reaped leaves no pidfd: there is nothing left to end.
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    return ProcessHandle(pid, pidfd);
}

}  // namespace quillmarsh::platform
