#include "modes.hpp"

#include <fmt/format.h>

namespace quillmarsh::priority {

Mode select_mode(std::span<const std::string> arguments) {
    if (arguments.empty()) return Mode::Service;
    const std::string& first = arguments.front();
    if (first == "install") return Mode::Install;
    if (first == "uninstall") return Mode::Uninstall;
    if (first == "secure-input-helper") return Mode::SecureInputHelper;
    if (first == "secure-screen-helper") return Mode::SecureScreenHelper;
    return Mode::Service;
}

int report_outcome(const Outcome& outcome, std::FILE* error_output) {
    if (outcome) return 0;
    fmt::print(error_output, "quillmarsh-priority: {}\n", outcome.error());
    std::fflush(error_output);
    return 1;
}

}  // namespace quillmarsh::priority
