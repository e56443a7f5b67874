#include "config/config_load.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "config/config_paths.hpp"
#include "config/config_store.hpp"
#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::host::config {
namespace {

constexpr std::uint32_t kOldDefaultMaxFps = 60;

bool missing(const std::filesystem::path& path) {
    std::error_code ec;
    auto status = std::filesystem::symlink_status(path, ec);
    return status.type() == std::filesystem::file_type::not_found;
}

}  // namespace

Result<Config> parse_config(std::string_view text, const std::filesystem::path& path) {
    auto config = json::read<Config>(text, json::kHost);
    if (!config) {
        return fail(std::move(config.error()).context(fmt::format("config at {} is not valid JSON", path.string())));
    }
    return config;
}

void migrate_settings(Config& config) {
    // Revision 2 raised the frame-rate default; only files still on the old default follow it.
    if (config.settings_revision < 2 && config.max_fps == kOldDefaultMaxFps) config.max_fps = kDefaultMaxFps;
    config.max_bitrate_kbps = std::max(config.max_bitrate_kbps, kDefaultMaxBitrateKbps);
    config.settings_revision = kCurrentSettingsRevision;
}

Result<Config> load_config() {
    auto path = config_file_path();
    if (!path) return fail(std::move(path.error()));
    std::error_code ec;
    // A folder in the file's place reads as empty through a stream; it is a read failure.
    if (std::filesystem::is_directory(*path, ec)) {
        return fail(Error::from_errno(EISDIR).context(fmt::format("could not read {}", path->string())));
    }
    auto text = read_file(*path);
    if (!text) {
        if (missing(*path)) return default_config();
        return fail(std::move(text.error()));
    }
    auto config = parse_config(*text, *path);
    if (!config) return config;
    if (config->settings_revision < kCurrentSettingsRevision) {
        migrate_settings(*config);
        // The migrated values hold for this command even when they cannot be saved.
        (void)save_config(*config);
    }
    return config;
}

}  // namespace quillmarsh::host::config
