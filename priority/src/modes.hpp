#pragma once

// The program's modes, chosen by the first argument alone, and how install and uninstall end.

#include <cstdio>
#include <expected>
#include <span>
#include <string>

namespace quillmarsh::priority {

enum class Mode { Install, Uninstall, SecureInputHelper, SecureScreenHelper, Service };

// `arguments` without the program name; compared exactly, anything else is the service.
Mode select_mode(std::span<const std::string> arguments);

// Success, or the one failure text of install or uninstall.
using Outcome = std::expected<void, std::string>;

// Exit code 0, or 1 after the line "quillmarsh-priority: {}" on `error_output`.
int report_outcome(const Outcome& outcome, std::FILE* error_output);

}  // namespace quillmarsh::priority
