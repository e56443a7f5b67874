#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillmarsh::priority {

// The input desktop's name is "winlogon", ASCII letters in any case.
bool on_winlogon_desktop();
bool is_winlogon_desktop_name(std::optional<std::string_view> name);

// The foreground window belongs to lockapp.exe or logonui.exe.
bool foreground_is_sign_in_ui();
bool is_sign_in_ui_image(const std::optional<std::filesystem::path>& image);

}  // namespace quillmarsh::priority
