#pragma once

// Package identity (GetCurrentPackageFullName): whether the program runs as a packaged Store app.

#include <optional>
#include <string_view>

namespace quillmarsh::platform {

// Asks the system now. This machine runs the program packaged only when the simulated machine says
// so (QUILLMARSH_SIMULATED_PACKAGE_IDENTITY=1) or a test does.
bool query_package_identity();

// The answer of the first query in this process, kept for the rest of it.
bool has_package_identity();

// "microsoft-store" with a package identity, else "direct".
std::string_view distribution_channel();

// Test hook: the answer every later query gives (nullopt restores the machine's own answer);
// it also replaces the kept answer.
void simulate_package_identity(std::optional<bool> packaged);

}  // namespace quillmarsh::platform
