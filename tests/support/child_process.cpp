#include "quillmarsh/test_support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>

#include <gtest/gtest.h>

extern char** environ;

namespace quillmarsh::test_support {
namespace {

std::string_view name_of(std::string_view entry) { return entry.substr(0, entry.find('=')); }

std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const auto& added : extra) replaced = replaced || name_of(added) == name_of(*entry);
        if (!replaced) all.emplace_back(*entry);
    }
    for (const auto& added : extra) {
        if (added.find('=') != std::string::npos) all.push_back(added);
    }
    return all;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            const std::vector<std::string>& environment, int in, int out, int err) {
    std::vector<std::string> argv_texts{program.string()};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    auto argv = pointers(argv_texts);
    auto env_texts = merged_environment(environment);
    auto envp = pointers(env_texts);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, 0);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int exit_code_of(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// A new file under the temporary folder for `program`'s standard error, open for writing; -1 when none.
int open_error_file(const std::filesystem::path& program, std::filesystem::path& path) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / ("quillmarsh-" + program.filename().string() + "-XXXXXX.stderr")).string();
    const int fd = ::mkostemps(pattern.data(), 7, O_CLOEXEC);
    if (fd >= 0) path = pattern;
    return fd;
}

// Where a sanitizer's report starts in `text`, if it holds one.
std::size_t sanitizer_report_start(const std::string& text) {
    std::size_t start = std::string::npos;
    for (const char* marker : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", ": runtime error: "}) {
        const std::size_t at = text.find(marker);
        if (at != std::string::npos) start = std::min(start, text.rfind('\n', at) + 1);
    }
    return start;
}

// The report, or the tail of a failed test's program; at most this much of it.
constexpr std::size_t kShownErrorBytes = 32 * 1024;

void show_error_output(const std::filesystem::path& program, pid_t pid, const std::string& text) {
    std::size_t from = sanitizer_report_start(text);
    if (from == std::string::npos) {
        if (!::testing::Test::HasFailure() || text.empty()) return;
        from = text.size() > kShownErrorBytes ? text.size() - kShownErrorBytes : 0;
    }
    std::cerr << "--- standard error of " << program.filename().string() << " (pid " << pid << ")"
              << (from > 0 ? ", from byte " + std::to_string(from) : std::string()) << " ---\n"
              << std::string_view(text).substr(from, kShownErrorBytes) << "\n--- end of " << program.filename().string()
              << " (pid " << pid << ") ---" << std::endl;
}

}  // namespace

ChildProcess::ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                           const std::vector<std::string>& environment)
    : program_(program) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return;
    const int error_fd = open_error_file(program, error_file_);
    pid_ = spawn(program, arguments, environment, to_child[0], from_child[1], error_fd);
    if (error_fd >= 0) ::close(error_fd);
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    output_ = from_child[0];
}

ChildProcess::~ChildProcess() {
    kill();
    close_input();
    if (output_ >= 0) ::close(output_);
    if (error_file_.empty()) return;
    show_error_output(program_, pid_, error_output());
    std::error_code ignored;
    std::filesystem::remove(error_file_, ignored);
}

std::string ChildProcess::error_output() const {
    std::ifstream in(error_file_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void ChildProcess::write_line(const std::string& line) {
    std::string text = line + "\n";
    if (input_ >= 0) [[maybe_unused]] auto n = ::write(input_, text.data(), text.size());
}

void ChildProcess::close_input() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    for (;;) {
        auto end = pending_.find('\n');
        if (end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || output_ < 0) return std::nullopt;
        pollfd waiting{output_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(output_, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            output_ended_ = true;
            return std::nullopt;
        }
        pending_.append(buffer, static_cast<std::size_t>(n));
    }
}

int ChildProcess::wait() {
    if (pid_ <= 0 || reaped_) return -1;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return exit_code_of(status);
}

void ChildProcess::kill() {
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    wait();
}

void read_to_end(int out_fd, int err_fd, std::string& out, std::string& err) {
    pollfd fds[] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[] = {&out, &err};
    for (int open = 2; open > 0;) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& fd : fds) {
        if (fd.fd >= 0) ::close(fd.fd);
    }
}

CapturedRun run_captured(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                         const std::vector<std::string>& environment, const std::string& input) {
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return {};
    const pid_t pid = spawn(program, arguments, environment, in[0], out[1], err[1]);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    CapturedRun run;
    if (pid > 0) (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    read_to_end(out[0], err[0], run.out, run.err);
    if (pid <= 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = exit_code_of(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    return run;
}

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return {};
    int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    pid_t pid = spawn(program, arguments, environment, null_in, null_out, err[1]);
    ::close(null_in);
    ::close(null_out);
    ::close(err[1]);
    ProgramRun run;
    char buffer[4096];
    for (ssize_t n; (n = ::read(err[0], buffer, sizeof(buffer))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        run.error_output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    if (pid <= 0) return run;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.exit_code = exit_code_of(status);
    return run;
}

}  // namespace quillmarsh::test_support
