#include "quillmarsh/platform/reveal_file.hpp"

#include <cstdlib>
#include <thread>

#include "program_search.hpp"
#include "quillmarsh/platform/child_process.hpp"

namespace quillmarsh::platform {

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
