#include "settings/saved.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::settings {
namespace {

std::string outcome(std::string_view text) {
    auto saved = read_saved(text);
    if (!saved) return "error: " + saved.error().chain_text();
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.name("matchScreen");
    json::write(writer, saved->match_screen);
    if (saved->overlay_position) {
        serialize_overlay_position(writer, "overlayPosition", *saved->overlay_position);
    }
    writer.name("viewers");
    writer.value(saved->viewers);
    writer.name("h265StalledAt");
    writer.value(saved->h265_stalled_at);
    writer.end_object();
    return out;
}

TEST(SavedSettings, Reading) {
    struct Row {
        std::string_view text;
        std::string_view expected;
    };
    const Row rows[] = {
        {R"({"matchScreen":true,"other":[1,{"a":2}]})", R"({"matchScreen":true,"viewers":{},"h265StalledAt":{}})"},
        {R"({"overlayPosition":"BOTTOMRIGHT"})", R"({"matchScreen":null,"overlayPosition":"bottomRight","viewers":{},"h265StalledAt":{}})"},
        {R"({"overlayPosition":"middle"})", R"({"matchScreen":null,"overlayPosition":"topLeft","viewers":{},"h265StalledAt":{}})"},
        {R"({"overlayPosition":7})", R"({"matchScreen":null,"overlayPosition":"topLeft","viewers":{},"h265StalledAt":{}})"},
        {R"({"overlayPosition":null,"matchScreen":null})", R"({"matchScreen":null,"viewers":{},"h265StalledAt":{}})"},
        {R"({"overlayPosition":"topRight","overlayPosition":"topLeft"})", "error: duplicate field `overlayPosition`"},
        {R"({"viewers":{"d1":{"zoom":2}},"h265StalledAt":[1]})", R"({"matchScreen":null,"viewers":{"d1":{"zoom":2}},"h265StalledAt":{}})"},
        {R"({"matchScreen":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"([false,"topRight",{},{"x":1}])", R"({"matchScreen":false,"overlayPosition":"topRight","viewers":{},"h265StalledAt":{"x":1}})"},
        {R"([true])", R"({"matchScreen":true,"viewers":{},"h265StalledAt":{}})"},
        {R"([true,null,null,null,null])", "error: invalid length 5, expected 4 elements in sequence"},
        {R"("x")", "error: invalid type: string \"x\", expected struct Saved"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(row.text), row.expected) << row.text;
    EXPECT_TRUE(read_saved("").error().chain_text().starts_with("EOF while parsing a value")) << read_saved("").error().chain_text();
}

}  // namespace
}  // namespace quillmarsh::viewer::settings
