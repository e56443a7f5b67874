#pragma once

// Members of the program's messages to the web page that need their own spelling.

#include <optional>
#include <span>
#include <string_view>

#include "quillmarsh/json/write.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/records/monitor.hpp"

namespace quillmarsh::viewer::bridge {

enum class DistributionChannel { Direct, MicrosoftStore };

// The viewer's screen {width, height, scale, refresh}, or null; always written.
void serialize_screen_field(json::Writer& out, std::string_view name, const std::optional<records::ViewerDisplay>& screen);
// The host's displays, every member written.
void serialize_monitor_list_field(json::Writer& out, std::string_view name, std::span<const records::MonitorInfo> displays);
// "microsoft-store" or "direct".
void serialize_app_edition(json::Writer& out, std::string_view name, DistributionChannel channel);

}  // namespace quillmarsh::viewer::bridge
