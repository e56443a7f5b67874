#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh {

// Replaces `target` completely or leaves it as it was: the bytes go to a ".quillmarsh-XXXXXX" file
// in the same folder, readable by the owner alone (0600), flushed, then renamed over the target.
Result<void> write_private_file(const std::filesystem::path& target, std::span<const std::uint8_t> content);
Result<void> write_private_file(const std::filesystem::path& target, std::string_view content);

// Reads a whole file; its error names the path.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace quillmarsh
