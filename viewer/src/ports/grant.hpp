#pragma once

// The session grant a connect link carries (its full record comes with the grant module).

#include <string>

namespace quillmarsh::viewer::ports {

struct SessionGrant {
    std::string device_id;
    std::string device_name;
    std::string session_id;
    std::string realtime_url;
};

}  // namespace quillmarsh::viewer::ports
