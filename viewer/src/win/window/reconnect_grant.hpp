#pragma once

// Every attempt after a session window's first needs a grant of its own: the link's ticket is spent
// by the first.

#include "ports/grant.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::window {

// A new grant for the same computer from the account service, as the signed-in user. Blocks.
Result<ports::SessionGrant> request_reconnect_grant(const ports::SessionGrant& previous);

}  // namespace quillmarsh::viewer::window
