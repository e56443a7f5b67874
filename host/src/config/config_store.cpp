#include "config/config_store.hpp"

#include <system_error>

#include "config/config_account.hpp"
#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::host::config {

std::string render_config(const Config& config) { return json::to_json(config, json::Layout::Pretty); }

Result<void> save_config(const Config& config) {
    auto path = config_file_path();
    if (!path) return fail(std::move(path.error()));
    return write_private_file(*path, render_config(config));
}

Result<void> clear_pairing(Config& config) {
    config.pairing.reset();
    config.link_confirmation_pending = false;
    if (auto saved = save_config(config); !saved) return saved;
    remove_account_file();
    if (auto path = config_file_path()) {
        std::error_code ignored;
        std::filesystem::remove(path->parent_path() / "runtime-status.json", ignored);
    }
    return {};
}

}  // namespace quillmarsh::host::config
