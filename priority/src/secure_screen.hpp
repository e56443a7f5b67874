#pragma once

#include "quillmarsh/platform/named_pipes.hpp"

namespace quillmarsh::priority {

// Checks one request of an admitted client of a locked session and hands the connection to a
// new screen helper, which ends the session's previous one.
void serve_secure_screen(platform::PipeConnection connection);

}  // namespace quillmarsh::priority
