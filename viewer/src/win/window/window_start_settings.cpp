#include "win/window/window_start_settings.hpp"

#include <algorithm>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "settings/settings_store.hpp"
#include "settings/view_settings.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};

std::string_view corner_name(settings::OverlayCorner corner) {
    const auto& names = json::Names<settings::OverlayCorner>::names;
    const auto* found = std::find_if(names.begin(), names.end(), [&](const auto& entry) { return entry.first == corner; });
    return found != names.end() ? found->second : std::string_view{};
}

}  // namespace

WindowStartSettings load_window_settings(const std::optional<std::filesystem::path>& path, std::string_view computer_key) {
    const settings::SettingsFile file = path ? settings::load_settings(*path) : settings::SettingsFile{};
    WindowStartSettings out{settings::merge_view_settings(file, computer_key),
                            settings::h265_stalled_recently(file, computer_key, unix_time_ms())};
    const json::Value* mouse = out.settings.find("mouseMode");
    log::info(kLog, "settings: match my screen {}, overlay {}, mouse {}", settings::settings_match_screen(out.settings),
              corner_name(settings::settings_overlay_position(out.settings)),
              mouse != nullptr && mouse->as_string() != nullptr ? *mouse->as_string() : std::string());
    return out;
}

void save_window_settings(std::string computer_key, json::Value settings, std::optional<std::uint64_t> h265_stalled_at) {
    settings::ShellState state;
    state.computer_key = std::move(computer_key);
    state.settings = std::move(settings);
    state.h265_stalled_at = h265_stalled_at;
    settings::settings_store(state);
}

}  // namespace quillmarsh::viewer::window
