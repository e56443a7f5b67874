#include "bridge/page_checks.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/base64.hpp"

namespace quillmarsh::viewer::bridge {
namespace {

std::string act(std::string_view action) { return R"({"type":"action","action":)" + std::string(action) + "}"; }

struct Row {
    std::string text;
    bool valid;
};

TEST(PageChecks, MessagesPassOrFailTheirChecks) {
    const Row rows[] = {
        {R"({"type":"ready","v":1})", true},
        {R"({"type":"ready"})", false},
        {R"({"type":"layout","layout":{}})", true},
        {R"({"type":"settings","settings":{},"changed":"a"})", false},
        {act(R"({"name":"zoom","factor":0,"x":1,"y":1})"), false},
        {act(R"({"name":"zoom","factor":-1,"x":1,"y":1})"), false},
        {act(R"({"name":"zoom","factor":0.5,"x":1,"y":1})"), true},
        {act(R"({"name":"zoom","factor":1e999,"x":1,"y":1})"), false},
        {act(R"({"name":"zoom","factor":2,"x":1e999,"y":1})"), false},
        {act(R"({"name":"setZoom","zoom":-1e999})"), false},
        {act(R"({"name":"setZoom","zoom":-3})"), true},
        {act(R"({"name":"pan","dx":10000,"dy":-10000})"), true},
        {act(R"({"name":"pan","dx":10000.5,"dy":0})"), false},
        {act(R"({"name":"pointer","kind":"down","x":0,"y":0,"button":4})"), true},
        {act(R"({"name":"pointer","kind":"up","x":0,"y":0,"button":5})"), false},
        {act(R"({"name":"pointer","kind":"move","x":0,"y":0,"button":5})"), true},
        {act(R"({"name":"pointer","kind":"down","x":0,"y":0})"), true},
        {act(R"({"name":"pointer","kind":"move","x":1e999,"y":0})"), false},
        {act(R"({"name":"wheel","x":0,"y":0,"dx":10000,"dy":1})"), true},
        {act(R"({"name":"wheel","x":0,"y":0,"dx":10001,"dy":1})"), false},
        {act(R"({"name":"wheel","x":1e999,"y":0,"dx":1,"dy":1})"), false},
        {act(R"({"name":"keys","codes":["ControlLeft","KeyC"]})"), true},
        {act(R"({"name":"keys","codes":["a","b","c","d","e","f","g"]})"), false},
        {act(R"({"name":"keys","codes":["a","b","c","d","e","f"]})"), true},
        {act(R"({"name":"keys","codes":[]})"), false},
        {act(R"({"name":"keys","codes":[""]})"), false},
        {act(R"({"name":"keys","codes":["Key-A"]})"), false},
        {act(R"({"name":"keys","codes":["A234567890123456789012345"]})"), false},
        {act(R"({"name":"keys","codes":["A23456789012345678901234"]})"), true},
        {act(R"({"name":"update"})"), true},
        {act(R"({"name":"update","x":1})"), false},
        {act(R"({"name":"connect","device":"0f8fad5b-d9cb-469f-a165-70867728950e"})"), true},
        {act(R"({"name":"connect","device":"0F8FAD5B-D9CB-469F-A165-70867728950E"})"), false},
        {act(R"({"name":"connect","device":"{0f8fad5b-d9cb-469f-a165-70867728950e}"})"), false},
        {act(R"({"name":"connect","device":"0f8fad5bd9cb469fa16570867728950e"})"), false},
        {act(R"({"name":"releaseKeys","extra":[1]})"), true},
        {"not json", false},
    };
    for (const Row& row : rows) EXPECT_EQ(parse_from_ui(row.text).has_value(), row.valid) << row.text;
}

TEST(PageChecks, OverlongTextIsRefusedUnread) {
    std::string text = R"({"type":"ready","v":1,"page":")";
    text.append(kMaxPageMessageBytes - text.size() - 2, 'x');
    text += "\"}";
    EXPECT_EQ(text.size(), kMaxPageMessageBytes);
    EXPECT_FALSE(parse_from_ui(text));
    text.erase(text.size() - 3, 1);
    EXPECT_TRUE(parse_from_ui(text));
}

TEST(PageChecks, ClipboardPayloads) {
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    EXPECT_EQ(decode_clipboard_payload(clipboard::Text{"hi"}), DecodedClipboard{std::string("hi")});
    EXPECT_TRUE(decode_clipboard_payload(clipboard::Text{std::string(kMaxClipboardTextBytes, 'a')}));
    EXPECT_FALSE(decode_clipboard_payload(clipboard::Text{std::string(kMaxClipboardTextBytes + 1, 'a')}));
    auto png = decode_clipboard_payload(clipboard::Png{base64::encode(signature)});
    ASSERT_TRUE(png);
    EXPECT_EQ(std::get<PngBytes>(*png).bytes.size(), 8u);
    EXPECT_FALSE(decode_clipboard_payload(clipboard::Png{base64::encode(signature.substr(0, 7))}));
    EXPECT_FALSE(decode_clipboard_payload(clipboard::Png{base64::encode(std::string("GIF89a..", 8))}));
    EXPECT_FALSE(decode_clipboard_payload(clipboard::Png{"not base64!"}));
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
