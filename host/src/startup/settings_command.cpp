#include "startup/settings_command.hpp"

#include "config/config_store.hpp"
#include "startup/output.hpp"

namespace quillmarsh::host::settings_command {

Result<void> run_settings(config::Config& config, const cli::Settings& settings) {
    config.max_fps = settings.fps;
    config.max_bitrate_kbps = settings.bitrate;
    config.encoder = settings.encoder;
    if (settings.match_display) config.match_display = *settings.match_display;
    if (auto saved = config::save_config(config); !saved) return saved;
    // A running agent is not told; it keeps its limits until it restarts.
    output::print_line("Settings saved. Restart the host to apply them.");
    return {};
}

}  // namespace quillmarsh::host::settings_command
