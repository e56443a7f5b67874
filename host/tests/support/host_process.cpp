#include "support/host_process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "quillmarsh/test_support/child_process.hpp"

extern char** environ;

namespace quillmarsh::host::testing {
namespace {

std::vector<std::string> child_environment(const ProcessOptions& options) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        auto name = std::string(text.substr(0, text.find('=')));
        if (!options.environment.contains(name)) env.emplace_back(text);
    }
    for (const auto& [name, value] : options.environment) {
        if (value) env.push_back(name + "=" + *value);
    }
    // A host that registers its start at log-on does so inside its own configuration folder, never
    // in the account that runs the tests.
    auto config_dir = options.environment.find("QUILLMARSH_CONFIG_DIR");
    if (!options.environment.contains("XDG_CONFIG_HOME") && config_dir != options.environment.end() && config_dir->second) {
        env.push_back("XDG_CONFIG_HOME=" + *config_dir->second + "/xdg");
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> list;
    for (auto& text : texts) list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// In the forked child: the first process of a new process namespace runs the host, reaps every
// process left to it, and ends with the host's code.
[[noreturn]] void exec_in_own_namespace(char** argv, char** envp) {
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) ::_exit(126);
    const pid_t first = ::fork();
    if (first < 0) ::_exit(126);
    if (first > 0) {
        int status = 0;
        while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
        }
        ::_exit(exit_code_of(status));
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        ::_exit(126);
    }
    const pid_t host = ::fork();
    if (host == 0) {
        ::execve(argv[0], argv, envp);
        ::_exit(127);
    }
    int host_code = 127;
    for (;;) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0 && errno == EINTR) continue;
        if (ended < 0) break;
        if (ended == host) host_code = exit_code_of(status);
    }
    ::_exit(host_code);
}

}  // namespace

ProcessResult run_host(const std::vector<std::string>& args, const ProcessOptions& options) {
    // A child that ends before reading its input must not take the test down with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> argv_texts{QUILLMARSH_HOST_BINARY};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    auto env_texts = child_environment(options);
    auto argv = pointers(argv_texts);
    auto envp = pointers(env_texts);

    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (::pipe(in_pipe) != 0 || ::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in_pipe[0], 0);
        ::dup2(out_pipe[1], 1);
        if (options.stdout_file) {
            const int file = ::open(options.stdout_file->c_str(), O_WRONLY | O_CLOEXEC);
            if (file < 0 || ::dup2(file, 1) < 0) ::_exit(126);
        }
        if (options.stdout_reader_gone) {
            int gone[2];
            if (::pipe(gone) != 0 || ::dup2(gone[1], 1) < 0) ::_exit(126);
            ::close(gone[0]);
            ::close(gone[1]);
        }
        ::dup2(err_pipe[1], 2);
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        if (options.stdout_closed) ::close(1);
        if (options.own_process_namespace) exec_in_own_namespace(argv.data(), envp.data());
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (!options.stdin_text.empty()) {
        [[maybe_unused]] auto written = ::write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
    }
    ::close(in_pipe[1]);

    ProcessResult result;
    test_support::read_to_end(out_pipe[0], err_pipe[0], result.out, result.err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace quillmarsh::host::testing
