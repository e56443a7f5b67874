#include "quillmarsh/platform/reveal_file.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "quillmarsh/platform/child_process.hpp"

namespace quillmarsh::platform {
namespace {

// A bare name is looked up on PATH, as the shell would.
Result<std::filesystem::path> find_program(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::filesystem::path(name);
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
    }
    return fail(fmt::format("{} was not found", name));
}

}  // namespace

Result<void> reveal_file(const std::filesystem::path& file) {
    const char* chosen = std::getenv(kRevealProgramVariable);
    auto program = find_program(chosen && *chosen ? chosen : "xdg-open");
    if (!program) return fail(std::move(program.error()));
    auto child = spawn_child(*program, {file.parent_path().string()});
    if (!child) return fail(std::move(child.error()));
    child->close_stdin();
    // Reaped on the side, so that it leaves no zombie behind.
    std::thread([started = std::move(*child)]() mutable { (void)started.wait(); }).detach();
    return {};
}

}  // namespace quillmarsh::platform
