#pragma once

// Where this machine keeps what Windows keeps in the system: pipe names, the service table, the
// simulated machine's state, and which uid is LocalSystem. Settings from the environment so the
// installer, the service, the host and tests all see the same machine.

#include <sys/types.h>

#include <filesystem>

namespace quillmarsh::platform {

// QUILLMARSH_PIPE_DIR, else /run/quillmarsh/pipes.
std::filesystem::path pipe_folder();

// QUILLMARSH_MACHINE_DIR, else /var/lib/quillmarsh/machine: the service table and the machine store.
std::filesystem::path machine_folder();

// QUILLMARSH_SYSTEM_UID, else 0: the uid that stands for LocalSystem and the Administrators.
uid_t system_uid();

// Executable names carry no ".exe" here.
inline constexpr const char* kExecutableSuffix = "";

}  // namespace quillmarsh::platform
