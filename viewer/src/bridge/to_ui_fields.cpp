#include "bridge/to_ui_fields.hpp"

namespace quillmarsh::viewer::bridge {

void serialize_screen_field(json::Writer& out, std::string_view name, const std::optional<records::ViewerDisplay>& screen) {
    out.name(name);
    if (!screen) {
        out.null();
        return;
    }
    out.begin_object();
    out.name("width");
    out.integer(std::uint64_t{screen->width});
    out.name("height");
    out.integer(std::uint64_t{screen->height});
    out.name("scale");
    out.compact_number(screen->scale);
    out.name("refresh");
    out.integer(std::uint64_t{screen->refresh});
    out.end_object();
}

void serialize_monitor_list_field(json::Writer& out, std::string_view name, std::span<const records::MonitorInfo> displays) {
    out.name(name);
    out.begin_array();
    for (const records::MonitorInfo& display : displays) {
        out.begin_object();
        out.name("index");
        out.integer(std::uint64_t{display.index});
        out.name("name");
        out.string(display.name);
        out.name("width");
        out.integer(std::uint64_t{display.width});
        out.name("height");
        out.integer(std::uint64_t{display.height});
        out.name("x");
        out.integer(std::int64_t{display.x});
        out.name("y");
        out.integer(std::int64_t{display.y});
        out.name("scale");
        out.compact_number(display.scale);
        out.name("primary");
        out.boolean(display.primary);
        out.end_object();
    }
    out.end_array();
}

void serialize_app_edition(json::Writer& out, std::string_view name, DistributionChannel channel) {
    out.name(name);
    out.string(channel == DistributionChannel::MicrosoftStore ? "microsoft-store" : "direct");
}

}  // namespace quillmarsh::viewer::bridge
