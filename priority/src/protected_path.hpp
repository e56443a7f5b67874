#pragma once

#include <filesystem>

namespace quillmarsh::priority {

// True when `path` and every folder above it belong to the system uid and no one else can write
// them; a sticky folder of the system's (/tmp) counts for the folders above. Whatever lies there
// is then as trusted as the service itself.
bool protected_from_other_users(const std::filesystem::path& path);

}  // namespace quillmarsh::priority
