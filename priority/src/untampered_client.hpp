#pragma once

// Whether a client runs only the code its image and the system give it. A process of the right
// user and image can still have been told to load other code: through the loader's variables
// (LD_PRELOAD, LD_LIBRARY_PATH, ...), or by mapping a file from elsewhere, which also catches a
// process that cleared its variables after they did their work.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmarsh::priority {

// An LD_ entry among `environment`'s NAME=value entries.
bool loader_variable_set(const std::vector<std::string>& environment);

// The first of `modules` that is foreign to a process of `image`.
std::optional<std::filesystem::path> foreign_module(const std::vector<std::filesystem::path>& modules,
                                                    const std::filesystem::path& image);

// Both checks on the live process; one whose environment or modules cannot be read is not untampered.
bool client_untampered(pid_t pid, const std::filesystem::path& image);

}  // namespace quillmarsh::priority
