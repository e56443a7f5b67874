#include "quillmarsh/platform/process_modules.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quillmarsh::platform {
namespace {

// A /proc file to its end; a read error fails rather than giving a short text.
Result<std::string> read_proc_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(Error::from_errno(errno).context(fmt::format("could not open {}", path)));
    std::string text;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return fail(Error::from_errno(err).context(fmt::format("could not read {}", path)));
        }
        if (n == 0) break;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// The rest of `line` after `count` fields separated by spaces.
std::string_view after_fields(std::string_view line, int count) {
    for (int i = 0; i < count; ++i) {
        auto start = line.find_first_not_of(' ');
        if (start == std::string_view::npos) return {};
        auto end = line.find(' ', start);
        if (end == std::string_view::npos) return {};
        line.remove_prefix(end);
    }
    auto start = line.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string_view() : line.substr(start);
}

}  // namespace

Result<std::vector<std::string>> process_environment(pid_t pid) {
    auto block = read_proc_file(fmt::format("/proc/{}/environ", pid));
    if (!block) return fail(std::move(block.error()).context("could not read the process's environment"));
    std::vector<std::string> entries;
    std::string_view rest(*block);
    while (!rest.empty()) {
        auto end = rest.find('\0');
        if (end != 0) entries.emplace_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return entries;
}

Result<std::vector<std::filesystem::path>> process_modules(pid_t pid) {
    auto maps = read_proc_file(fmt::format("/proc/{}/maps", pid));
    if (!maps) return fail(std::move(maps.error()).context("could not read the process's modules"));
    auto modules = modules_from_maps(*maps);
    // A live process has at least its image mapped; nothing means the process is gone.
    if (modules.empty()) return fail("the process has no modules");
    return modules;
}

std::vector<std::filesystem::path> modules_from_maps(std::string_view maps) {
    std::vector<std::filesystem::path> modules;
    while (!maps.empty()) {
        auto end = maps.find('\n');
        std::string_view line = maps.substr(0, end);
        maps = end == std::string_view::npos ? std::string_view() : maps.substr(end + 1);
        // address perms offset device inode path
        auto perms = after_fields(line, 1);
        const bool executable = perms.size() >= 3 && perms[2] == 'x';
        std::string_view name = after_fields(line, 5);
        if (!executable || !name.starts_with('/')) continue;
        std::filesystem::path path{std::string(name)};
        if (std::find(modules.begin(), modules.end(), path) == modules.end()) modules.push_back(std::move(path));
    }
    return modules;
}

}  // namespace quillmarsh::platform
