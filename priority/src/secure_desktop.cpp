#include "secure_desktop.hpp"

#include "allow_list.hpp"
#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::priority {

bool session_is_locked(std::uint32_t session) { return platform::session_locked(session) || platform::display_locked(); }

bool is_winlogon_desktop_name(std::optional<std::string_view> name) { return name && paths_equal(*name, "winlogon"); }

bool on_winlogon_desktop() {
    auto name = platform::input_desktop_name();
    return is_winlogon_desktop_name(name ? std::optional<std::string_view>(*name) : std::nullopt) ||
           platform::display_locked();
}

bool is_sign_in_ui_image(const std::optional<std::filesystem::path>& image) {
    if (!image) return false;
    const std::string name = image->filename().string();
    return paths_equal(name, "lockapp.exe") || paths_equal(name, "logonui.exe");
}

bool foreground_is_sign_in_ui() { return is_sign_in_ui_image(platform::foreground_image()) || platform::display_locked(); }

}  // namespace quillmarsh::priority
