#pragma once

// Libraries of the Windows System32 folder. On this machine the folder is a setting: tests point it
// at the fake driver runtimes they build. A library is only ever opened by its absolute path in that
// folder, never through the loader's search path.

#include <filesystem>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

// $QUILLMARSH_SYSTEM_FOLDER, else /usr/lib/quillmarsh/system32, unless set_system_folder replaced it.
std::filesystem::path system_folder();
void set_system_folder(std::filesystem::path folder);

// Opens <system folder>/<name>; `name` must be a bare file name.
Result<void*> load_system_library(std::string_view name);
// An export of a loaded library, or nullptr.
void* get_proc_address(void* module, const char* name);

}  // namespace quillmarsh::platform
