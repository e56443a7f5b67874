#pragma once

// What `status` and `setup` use of self-update and autostart.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::ports {

class SelfUpdate {
public:
    virtual ~SelfUpdate() = default;
    // Turns the start at log-on on; a text for the user.
    virtual Result<std::string> autostart_enable() = 0;
    virtual bool autostart_status() = 0;
    // The update summary of `status`, or null.
    virtual json::Value update_status_summary(const std::filesystem::path& config_folder, bool packaged,
                                              std::uint64_t now_ms) = 0;
};

}  // namespace quillmarsh::host::ports
