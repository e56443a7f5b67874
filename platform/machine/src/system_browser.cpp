#include "quillmarsh/platform/system_browser.hpp"

#include <cstdlib>
#include <thread>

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
    auto child = spawn_child(*program, {address});
    if (!child) return fail(std::move(child.error()));
    child->close_stdin();
    // Reaped on the side; the browser may take its time.
    std::thread([started = std::move(*child)]() mutable { (void)started.wait(); }).detach();
    return {};
}

}  // namespace quillmarsh::platform
