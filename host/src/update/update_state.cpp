#include "update/update_state.hpp"

#include "quillmarsh/common/private_file.hpp"

namespace quillmarsh::host::update {

std::optional<State> parse_update_state(std::string_view text) {
    auto state = json::read<State>(text, json::kHost);
    if (!state) return std::nullopt;
    return std::move(*state);
}

std::optional<State> load_update_state(const std::filesystem::path& config_folder) {
    auto text = read_file(config_folder / kStateFileName);
    if (!text) return std::nullopt;
    return parse_update_state(*text);
}

Result<void> save_update_state(const State& state, const std::filesystem::path& config_folder) {
    return write_private_file(config_folder / kStateFileName, json::to_json(state));
}

}  // namespace quillmarsh::host::update
