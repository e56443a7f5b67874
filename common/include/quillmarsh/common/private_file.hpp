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

// Makes `folder` and every missing folder above it readable by the owner alone (0700), whatever the
// umask; folders that exist keep their mode. Its error names `folder`.
Result<void> create_private_folders(const std::filesystem::path& folder);

// Opens `path` with open(2)'s `flags` (close-on-exec added), creating it owner-only (0600); an existing
// file of ours that others could read is narrowed to 0600. The caller closes the descriptor.
Result<int> open_private_file(const std::filesystem::path& path, int flags);

// Reads a whole file; its error names the path.
Result<std::string> read_file(const std::filesystem::path& path);

}  // namespace quillmarsh
