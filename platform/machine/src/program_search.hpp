#pragma once

#include <filesystem>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// A name with a slash as it is; a bare name looked up on PATH, as the shell would.
Result<std::filesystem::path> find_program(std::string_view name);

}  // namespace quillmarsh::platform
