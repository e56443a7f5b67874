#include "quillmarsh/platform/processes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <system_error>

extern char** environ;

namespace quillmarsh::platform {
namespace {

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// posix_spawn attributes and file actions, released on every path.
struct SpawnSetup {
    posix_spawnattr_t attributes{};
    posix_spawn_file_actions_t actions{};
    SpawnSetup() {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnSetup() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

}  // namespace

std::uint32_t current_process_id() { return static_cast<std::uint32_t>(::getpid()); }

Result<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail(Error(ec.message()).context("could not read the path of the own executable"));
    return path;
}

std::vector<std::string> current_arguments() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(file, argument, '\0')) arguments.push_back(argument);
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) out.emplace_back(*entry);
    return out;
}

Result<std::uint32_t> spawn_detached(const std::filesystem::path& program, const SpawnOptions& options) {
    SpawnSetup setup;
    short flags = 0;
    if (options.new_process_group) {
        flags |= POSIX_SPAWN_SETPGROUP;
        posix_spawnattr_setpgroup(&setup.attributes, 0);
    }
    posix_spawnattr_setflags(&setup.attributes, flags);
    if (options.null_stdio) {
        for (int fd : {0, 1, 2}) {
            posix_spawn_file_actions_addopen(&setup.actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
        }
    }
    std::vector<std::string> argv_texts{program.string()};
    argv_texts.insert(argv_texts.end(), options.arguments.begin(), options.arguments.end());
    auto argv = pointers(argv_texts);
    std::vector<std::string> env_texts = options.environment.value_or(current_environment());
    auto envp = pointers(env_texts);
    pid_t pid = 0;
    int err = ::posix_spawn(&pid, program.c_str(), &setup.actions, &setup.attributes, argv.data(), envp.data());
    if (err != 0) return fail(Error::from_errno(err));
    return static_cast<std::uint32_t>(pid);
}

std::vector<std::uint32_t> process_ids(std::size_t limit) {
    std::vector<std::uint32_t> ids;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        if (ids.size() >= limit) break;
        const std::string name = entry.path().filename().string();
        std::uint32_t pid = 0;
        auto [end, parse] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parse == std::errc() && end == name.data() + name.size()) ids.push_back(pid);
    }
    return ids;
}

std::optional<std::filesystem::path> process_image_path(std::uint32_t pid) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(std::filesystem::path("/proc") / std::to_string(pid) / "exe", ec);
    if (ec) return std::nullopt;
    return path;
}

Result<void> terminate_process(std::uint32_t pid) {
    if (pid == 0 || pid == current_process_id()) return fail("refusing to end this process or process 0");
    if (::kill(static_cast<pid_t>(pid), SIGKILL) != 0) return fail(Error::from_errno(errno));
    return {};
}

}  // namespace quillmarsh::platform
