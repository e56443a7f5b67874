#pragma once

// The steps between the command line and the dispatch: which link, and the grant it gives.

#include <optional>
#include <string>

#include "main/cli.hpp"
#include "ports/services.hpp"

namespace quillmarsh::viewer::main {

inline constexpr std::string_view kSignedInPrefix = "quillmarsh://signed-in";
inline constexpr std::size_t kMaxSessionIdBytes = 64;

// The link from standard input or LINK, none without one; quiet mode needs one.
Result<std::optional<std::string>> take_link(const Cli& cli, int stdin_fd);
// The grant of a connect link: parsed, checked with the account unless it came from the home
// window, with a session id of at most 64 bytes and an absolute realtime URL.
Result<ports::SessionGrant> grant_from_link(const std::string& link, const Cli& cli, const ports::StartServices& services);

}  // namespace quillmarsh::viewer::main
