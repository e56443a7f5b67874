#include "quillmarsh/platform/system_browser.hpp"

#include <cstdlib>

#include "program_search.hpp"
#include "quillmarsh/platform/child_process.hpp"

namespace quillmarsh::platform {

Result<std::filesystem::path> browser_program() {
    const char* chosen = std::getenv(kBrowserProgramVariable);
    return find_program(chosen && *chosen ? chosen : "xdg-open");
}

Result<void> open_in_browser(const std::string& address) {
    auto program = browser_program();
    if (!program) return fail(std::move(program.error()));
    return start_detached(*program, {address});
}

}  // namespace quillmarsh::platform
