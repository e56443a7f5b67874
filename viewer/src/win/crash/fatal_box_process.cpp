#include "win/crash/fatal_box_process.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "quillmarsh/platform/message_box.hpp"

extern char** environ;

namespace quillmarsh::viewer::win::crash {
namespace {

bool g_display_named = false;

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && value[0] != '\0';
}

void write_stderr(std::string_view text) {
    while (!text.empty()) {
        const ssize_t done = ::write(STDERR_FILENO, text.data(), text.size());
        if (done <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(done));
    }
}

// Whether the box's process ran to its end; async-signal-safe. The raw fork runs no fork
// handlers, which a process stopped in the middle of anything may not survive.
bool run_box_process(std::string_view text) {
    char name[kFatalBoxProgramName.size() + 1];
    std::memcpy(name, kFatalBoxProgramName.data(), kFatalBoxProgramName.size());
    name[kFatalBoxProgramName.size()] = '\0';
    char argument[8 * 1024];
    const std::size_t length = text.size() < sizeof argument - 1 ? text.size() : sizeof argument - 1;
    std::memcpy(argument, text.data(), length);
    argument[length] = '\0';
    char* arguments[] = {name, argument, nullptr};

    const long child = ::syscall(SYS_fork);
    if (child < 0) return false;
    if (child == 0) {
        ::execve("/proc/self/exe", arguments, environ);
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(static_cast<pid_t>(child), &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) != 127;
}

}  // namespace

void remember_box_display() { g_display_named = named("DISPLAY") || named("WAYLAND_DISPLAY"); }

void show_box_process(std::string_view text) {
    if (g_display_named && run_box_process(text)) return;
    write_stderr(text);
    write_stderr("\n");
}

bool is_fatal_box_process(std::span<const std::string> arguments) {
    return arguments.size() == 2 && arguments[0] == kFatalBoxProgramName;
}

int run_fatal_box_process(std::span<const std::string> arguments) {
    platform::show_message_box(arguments[1]);
    return 0;
}

}  // namespace quillmarsh::viewer::win::crash
