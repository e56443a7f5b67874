#include "settings/settings_file.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::settings {
namespace {

// The file as it reads, in its own pretty layout, or the reader's error.
std::string outcome(std::string_view text) {
    auto file = read_settings_file(text);
    if (!file) return "error: " + file.error().chain_text();
    std::string compact;
    for (char c : write_settings_file(*file)) {
        if (c != '\n' && c != ' ') compact += c;
    }
    return compact;
}

TEST(SettingsFile, Reading) {
    struct Row {
        std::string_view text;
        std::string_view expected;
    };
    const Row rows[] = {
        {"{}", R"({"matchScreen":false,"overlayPosition":"bottomLeft"})"},
        {R"({"matchScreen":false})", R"({"matchScreen":false,"overlayPosition":"topLeft"})"},
        {R"({"matchScreen":null,"overlayPosition":null})", R"({"matchScreen":false,"overlayPosition":"bottomLeft"})"},
        {R"({"matchScreen":true,"other":[1,{"a":2}]})", R"({"matchScreen":true,"overlayPosition":"topLeft"})"},
        {R"({"overlayPosition":"BOTTOMRIGHT"})", R"({"matchScreen":false,"overlayPosition":"bottomRight"})"},
        {R"({"overlayPosition":"Bottom-Right"})", R"({"matchScreen":false,"overlayPosition":"bottomRight"})"},
        {R"({"overlayPosition":"middle"})", R"({"matchScreen":false,"overlayPosition":"topLeft"})"},
        {R"({"overlayPosition":7})", R"({"matchScreen":false,"overlayPosition":"topLeft"})"},
        {"\xEF\xBB\xBF{\"matchScreen\":true}\r\n ", R"({"matchScreen":true,"overlayPosition":"topLeft"})"},
        {R"({"viewers":{"d1":{"zoom":2.0},"":{},"s":"x"},"h265StalledAt":{"d1":5,"a":0,"b":-5,"c":1.5}})",
         R"({"matchScreen":false,"overlayPosition":"bottomLeft","viewers":{"d1":{"zoom":2.0}},"h265StalledAt":{"d1":5}})"},
        {R"({"viewers":[{"a":1}],"h265StalledAt":null})", R"({"matchScreen":false,"overlayPosition":"bottomLeft"})"},
        {R"({"overlayPosition":"topRight","overlayPosition":"topLeft"})",
         "error: duplicate field `overlayPosition` at line 1 column 57"},
        {R"({"matchScreen":1})", "error: invalid type: integer `1`, expected a boolean at line 1 column 16"},
        {R"({"matchScreen":true} x)", "error: trailing characters at line 1 column 22"},
        {R"({"matchScreen":true)", "error: EOF while parsing an object at line 1 column 20"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(row.text), row.expected) << row.text;
    const std::string long_key(129, 'k');
    auto file = read_settings_file(R"({"viewers":{")" + long_key + R"(":{},")" + long_key.substr(1) + R"(":{}}})");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->viewers.size(), 1u);
    EXPECT_TRUE(file->viewers.contains(long_key.substr(1)));
}

TEST(SettingsFile, WritesThePrettyLayout) {
    SettingsFile file;
    file.match_screen = true;
    file.overlay_position = OverlayCorner::TopRight;
    file.viewers["b"] = json::Value(json::Object{{"volume", 1.0}, {"fps", 60}});
    file.viewers["a"] = json::Value(json::Object{});
    file.h265_stalled_at["b"] = 1700000000000;
    EXPECT_EQ(write_settings_file(file), "{\n"
                                         "  \"matchScreen\": true,\n"
                                         "  \"overlayPosition\": \"topRight\",\n"
                                         "  \"viewers\": {\n"
                                         "    \"a\": {},\n"
                                         "    \"b\": {\n"
                                         "      \"fps\": 60,\n"
                                         "      \"volume\": 1.0\n"
                                         "    }\n"
                                         "  },\n"
                                         "  \"h265StalledAt\": {\n"
                                         "    \"b\": 1700000000000\n"
                                         "  }\n"
                                         "}");
    auto again = read_settings_file(write_settings_file(file));
    ASSERT_TRUE(again);
    EXPECT_EQ(write_settings_file(*again), write_settings_file(file));
}

}  // namespace
}  // namespace quillmarsh::viewer::settings
