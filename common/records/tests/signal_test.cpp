#include "quillmarsh/records/signal.hpp"

#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::records {
namespace {

using testing::Case;
using testing::check_all;
using testing::outcome;

constexpr std::string_view kCaps = R"({"maxFps":60,"maxHeight":1080,"codecs":[],"userAgent":"","localCursor":false})";

TEST(SignalMessage, Reading) {
    const Case cases[] = {
        {R"({"from":"viewer","sessionId":"s1","type":"bye"})", R"({"type":"bye","from":"viewer","sessionId":"s1"})"},
        {R"({"type":"hello","from":"viewer","sessionId":"s","sdp":"x","caps":{"maxFps":60,"maxHeight":1080},"zz":[1]})",
         R"({"type":"hello","from":"viewer","sessionId":"s","caps":{"maxFps":60,"maxHeight":1080,"codecs":[],"userAgent":"","localCursor":false}})"},
        {R"({"type":"bye","from":"viewer"})", "error: missing field `sessionId`"},
        {R"({"type":"bye"})", "error: missing field `from`"},
        {R"({"type":"hello","from":"viewer","sessionId":"s","sdp":"v=0"})", "error: missing field `caps`"},
        {R"({"type":"busy","from":"host","sessionId":"s","reason":null})", "error: invalid type: null, expected a string"},
        {R"({"type":"bye","from":1,"sessionId":"s"})", "error: invalid type: integer `1`, expected a string"},
        {R"({"type":"Bye","from":"v","sessionId":"s"})",
         "error: unknown variant `Bye`, expected one of `hello`, `offer`, `answer`, `ice`, `busy`, `bye`"},
        {R"({"type":"BYE","from":"v","sessionId":"s"})",
         "error: unknown variant `BYE`, expected one of `hello`, `offer`, `answer`, `ice`, `busy`, `bye`"},
        {R"({"type":"b\u0079e","from":"v","sessionId":"s"})", R"({"type":"bye","from":"v","sessionId":"s"})"},
        {R"({"type":"bye","type":"bye","from":"v","sessionId":"s"})", "error: duplicate field `type`"},
        {R"({"type":"bye","from":"v","from":"v","sessionId":"s"})", "error: duplicate field `from`"},
        {R"({"from":"v","sessionId":"s"})", "error: missing field `type`"},
        {R"([])", "error: missing field `type`"},
        {R"(["bye","v","s"])", R"({"type":"bye","from":"v","sessionId":"s"})"},
        {R"(["bye","v"])", "error: invalid length 1, expected struct variant SignalMessage::Bye with 2 elements"},
        {R"(["bye","v","s","x"])", "error: invalid length 3, expected 2 elements in sequence"},
        {R"(["hello","v","s"])", "error: invalid length 2, expected struct variant SignalMessage::Hello with 3 elements"},
        {R"("bye")", "error: invalid type: string \"bye\", expected internally tagged enum SignalMessage"},
        {R"(5)", "error: invalid type: integer `5`, expected internally tagged enum SignalMessage"},
        {R"(null)", "error: invalid type: null, expected internally tagged enum SignalMessage"},
        {R"({"type":"bye","from":"host","sessionId":"s","reason":"r"})", R"({"type":"bye","from":"host","sessionId":"s"})"},
        {R"({"type":"bye","from":"","sessionId":"s"})", R"({"type":"bye","from":"","sessionId":"s"})"},
        {R"({"type":"ice","from":"v","sessionId":"s","candidate":{"candidate":"c","sdpMid":null,"sdpMLineIndex":0}})",
         R"({"type":"ice","from":"v","sessionId":"s","candidate":{"candidate":"c","sdpMLineIndex":0}})"},
    };
    check_all<SignalMessage>(cases);
}

TEST(ViewerCapabilities, Reading) {
    const Case cases[] = {
        {R"({"maxFps":60,"maxHeight":1080})", R"({"maxFps":60,"maxHeight":1080,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":60})", "error: missing field `maxHeight`"},
        {R"({})", "error: missing field `maxFps`"},
        {R"({"maxFps":60.0,"maxHeight":1080})", "error: invalid type: floating point `60.0`, expected u32"},
        {R"({"maxFps":null,"maxHeight":1080})", "error: invalid type: null, expected u32"},
        {R"({"maxFps":-1,"maxHeight":1080})", "error: invalid value: integer `-1`, expected u32"},
        {R"({"maxFps":4294967296,"maxHeight":1080})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"maxFps":4294967295,"maxHeight":0})", R"({"maxFps":4294967295,"maxHeight":0,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"codecs":null})", "error: invalid type: null, expected a sequence"},
        {R"({"maxFps":1,"maxHeight":1,"codecs":["h264",1]})", "error: invalid type: integer `1`, expected a string"},
        {R"({"maxFps":1,"maxHeight":1,"userAgent":null})", "error: invalid type: null, expected a string"},
        {R"({"maxFps":1,"maxHeight":1,"localCursor":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"maxFps":1,"maxHeight":1,"localCursor":null})", "error: invalid type: null, expected a boolean"},
        {R"([60,1080])", R"({"maxFps":60,"maxHeight":1080,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"([60])", "error: invalid length 1, expected struct ViewerCapabilities with 7 elements"},
        {R"([60,1,[],"",false,null,null,1])", "error: invalid length 8, expected 7 elements in sequence"},
        {R"(null)", "error: invalid type: null, expected struct ViewerCapabilities"},
        // Loose display and window.
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":1470,"height":956,"scale":2,"refresh":60}})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":1470,"height":956,"scale":2,"refresh":60}})"},
        {R"({"maxFps":1,"maxHeight":1,"display":[1470,956]})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":1470,"height":956,"scale":1,"refresh":0}})"},
        {R"({"maxFps":1,"maxHeight":1,"display":[2560,1440,1.25,143.6]})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":2560,"height":1440,"scale":1.25,"refresh":144}})"},
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":1469.5,"height":0.4,"refresh":100000,"scale":-1}})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":1470,"height":0,"scale":-1,"refresh":0}})"},
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":1469.4,"height":1,"refresh":59.94}})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":1469,"height":1,"scale":1,"refresh":60}})"},
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":-0.4,"height":1}})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":65535.4,"height":1}})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":null})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":"1470x956"})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":"1470","height":1}})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":{"width":1}})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":[1,2,3,4,5]})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
        {R"({"maxFps":1,"maxHeight":1,"display":null,"display":[1,2]})", "error: duplicate field `display`"},
        {R"({"maxFps":1,"maxHeight":1,"window":{"width":0.6,"height":600},"display":{"width":0,"height":600}})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":0,"height":600,"scale":1,"refresh":0}})"},
        {R"({"maxFps":1,"maxHeight":1,"window":{"width":1.5,"height":600,"scale":2}})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"window":{"width":2,"height":600}})"},
        {R"({"maxFps":1,"maxHeight":1,"window":[1280,800]})",
         R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"window":{"width":1280,"height":800}})"},
        {R"({"maxFps":1,"maxHeight":1,"window":[1280,800,1]})", R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})"},
    };
    check_all<ViewerCapabilities>(cases);
}

TEST(ViewerCapabilities, RepeatedMemberInsideDisplayIsTheOneDifference) {
    constexpr std::string_view text = R"({"maxFps":1,"maxHeight":1,"display":{"width":1,"height":2,"width":1919.5}})";
    EXPECT_EQ(outcome<ViewerCapabilities>(text, json::kHost), R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false})");
    EXPECT_EQ(outcome<ViewerCapabilities>(text, json::kViewer),
              R"({"maxFps":1,"maxHeight":1,"codecs":[],"userAgent":"","localCursor":false,"display":{"width":1920,"height":2,"scale":1,"refresh":0}})");
}

TEST(IceCandidateInit, Reading) {
    const Case cases[] = {
        {R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"})", R"({"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"})"},
        {R"({"candidate":"","sdpMid":"0","sdpMLineIndex":65535,"usernameFragment":"u"})",
         R"({"candidate":"","sdpMid":"0","sdpMLineIndex":65535,"usernameFragment":"u"})"},
        {R"({"candidate":"c","sdpMLineIndex":65536})", "error: invalid value: integer `65536`, expected u16"},
        {R"({"candidate":"c","sdpMLineIndex":-1})", "error: invalid value: integer `-1`, expected u16"},
        {R"({"candidate":"c","sdpMLineIndex":1.0})", "error: invalid type: floating point `1.0`, expected u16"},
        {R"({"candidate":null})", "error: invalid type: null, expected a string"},
        {R"({"sdpMid":"0"})", "error: missing field `candidate`"},
        {R"(["c"])", R"({"candidate":"c"})"},
        {R"(["c","0",1,"u"])", R"({"candidate":"c","sdpMid":"0","sdpMLineIndex":1,"usernameFragment":"u"})"},
        {R"([])", "error: invalid length 0, expected struct IceCandidateInit with 4 elements"},
        {R"(["c","0",1,"u",2])", "error: invalid length 5, expected 4 elements in sequence"},
        {R"(1)", "error: invalid type: integer `1`, expected struct IceCandidateInit"},
    };
    check_all<IceCandidateInit>(cases);
}

TEST(SignalMessage, RoundTripStartsWithType) {
    ViewerCapabilities caps{.max_fps = 60, .max_height = 1080, .codecs = {"h264", "h264"}, .user_agent = "q\"1\"",
                            .local_cursor = true, .display = ViewerDisplay{1470, 956, 2.0, 60}, .window = ViewerWindow{1280, 800}};
    const SignalMessage messages[] = {
        signal::Hello{"viewer", "s1", caps},
        signal::Offer{"viewer", "s1", "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\n"},
        signal::Answer{"host", "s1", "v=0\r\n"},
        signal::Ice{"host", "s1", IceCandidateInit{"candidate:1", "0", 0, std::nullopt}},
        signal::Busy{"host", "s2", std::string(kBusyReason)},
        signal::Bye{"host", "s1"},
    };
    for (const auto& message : messages) {
        std::string text = serialize_signal_message(message);
        EXPECT_TRUE(text.starts_with(R"({"type":")")) << text;
        for (auto options : {json::kHost, json::kViewer}) {
            auto back = json::read<SignalMessage>(text, options);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(*back, message) << text;
        }
    }
    EXPECT_EQ(serialize_signal_message(messages[0]),
              R"({"type":"hello","from":"viewer","sessionId":"s1","caps":{"maxFps":60,"maxHeight":1080,"codecs":["h264","h264"],)"
              R"("userAgent":"q\"1\"","localCursor":true,"display":{"width":1470,"height":956,"scale":2,"refresh":60},)"
              R"("window":{"width":1280,"height":800}}})");
    EXPECT_EQ(signal_session_id(messages[4]), "s2");
    EXPECT_EQ(signal_from(messages[5]), "host");
}

}  // namespace
}  // namespace quillmarsh::records
