#pragma once

// `status`: how this host is set up, as lines for people or one JSON line for the apps.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "config/config.hpp"
#include "ports/displays.hpp"
#include "ports/self_update.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::status_command {

// What `status` asks of the rest of the host.
struct StatusSources {
    std::function<Result<std::filesystem::path>()> config_dir;
    std::function<Result<std::filesystem::path>()> config_file_path;
    std::function<Result<std::filesystem::path>()> log_file_path;
    std::function<Result<std::filesystem::path>()> runtime_status_path;
    // The link attempt's state in the folder, or null.
    std::function<json::Value(const std::filesystem::path& folder, std::uint64_t now_ms)> link_state;
    ports::SelfUpdate* self_update = nullptr;
    ports::Displays* displays = nullptr;
    // False when the machine has no display at all (no X display and no simulated machine).
    std::function<bool()> has_display = [] { return true; };
    bool packaged = false;
    std::uint64_t now_ms = 0;
};

// The JSON object (members in the order they are added; printing sorts them).
Result<json::Value> status_json(const config::Config& config, const StatusSources& sources);
// The text lines, each with its line break.
Result<std::string> status_text(const config::Config& config, const StatusSources& sources);

// Prints one of the two forms on standard output.
Result<void> run_status(const config::Config& config, bool json, const StatusSources& sources);

// The sources of this build.
StatusSources default_status_sources();

}  // namespace quillmarsh::host::status_command
