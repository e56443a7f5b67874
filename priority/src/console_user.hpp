#pragma once

// Who sits at the console (WTSGetActiveConsoleSessionId's user). This machine names no user for
// its sessions, so the console user is the owner of the local X display the service was
// configured with (its DISPLAY); without one, only the system itself is at the console.

#include <sys/types.h>

#include <optional>

namespace quillmarsh::priority {

uid_t console_user();

// The console user's primary group, which the pipes are opened to; none when the user database
// does not know the user.
std::optional<gid_t> console_group();

}  // namespace quillmarsh::priority
