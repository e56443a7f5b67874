#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmarsh::priority {

// The session is locked: the simulated machine says so, or the display is locked (the host reads
// the same display lock).
bool session_is_locked(std::uint32_t session);

// The input desktop's name is "winlogon", ASCII letters in any case (a locked display's is).
bool on_winlogon_desktop();
bool is_winlogon_desktop_name(std::optional<std::string_view> name);

// The foreground window belongs to lockapp.exe or logonui.exe; on a locked display the sign-in
// screen is in front.
bool foreground_is_sign_in_ui();
bool is_sign_in_ui_image(const std::optional<std::filesystem::path>& image);

}  // namespace quillmarsh::priority
