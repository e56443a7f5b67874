#pragma once

// Switches read from the environment: a variable that is present is set, even when empty.

#include <cstdlib>
#include <string>

namespace quillmarsh {

inline bool environment_flag(const std::string& name) { return std::getenv(name.c_str()) != nullptr; }

}  // namespace quillmarsh
