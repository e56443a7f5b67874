#include "quillmarsh/platform/reveal_file.hpp"

#include <cstdlib>

#include "program_search.hpp"
#include "quillmarsh/platform/child_process.hpp"

namespace quillmarsh::platform {

Result<void> reveal_file(const std::filesystem::path& file) {
    const char* chosen = std::getenv(kRevealProgramVariable);
    auto program = find_program(chosen && *chosen ? chosen : "xdg-open");
    if (!program) return fail(std::move(program.error()));
    return start_detached(*program, {file.parent_path().string()});
}

}  // namespace quillmarsh::platform
