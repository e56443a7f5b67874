#include "encoder_load/encoder_limits.hpp"

#include <cstdlib>

#include "config/config_paths.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::encoder_load {

std::optional<std::filesystem::path> limits_file_path() {
    if (std::getenv("QUILLMARSH_SYNTHETIC") != nullptr) return std::nullopt;
    auto folder = config::config_dir();
    if (!folder) return std::nullopt;
    return *folder / kLimitsFileName;
}

void load_limits(LimitsStore& store, std::optional<std::filesystem::path> path) {
    store.limits = Limits{};
    store.path = std::move(path);
    if (!store.path) return;
    auto text = read_file(*store.path);
    if (!text) return;
    auto read = json::read<Limits>(*text, json::kHost);
    // Another version's entries mean something else: the next save replaces them.
    if (!read || read->version != kLimitsVersion) return;
    store.limits.limits = std::move(read->limits);
}

std::shared_ptr<LimitsStore> limits_store() {
    static const std::shared_ptr<LimitsStore> store = [] {
        auto made = std::make_shared<LimitsStore>();
        load_limits(*made, limits_file_path());
        return made;
    }();
    return store;
}

Result<void> save_limits(const LimitsStore& store) {
    if (!store.path) return {};
    return write_private_file(*store.path, json::to_json(store.limits));
}

}  // namespace quillmarsh::host::encoder_load
