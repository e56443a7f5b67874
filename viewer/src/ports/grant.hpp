#pragma once

// The session grant a connect link carries.

#include "grant/session_grant.hpp"

namespace quillmarsh::viewer::ports {

using grant::SessionGrant;

}  // namespace quillmarsh::viewer::ports
