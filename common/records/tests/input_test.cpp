#include "quillmarsh/records/input.hpp"
#include "quillmarsh/records/motion.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::records {
namespace {

using testing::Case;
using testing::check_all;

// How the host's input channel reads one text: the record written back, or the error.
std::string incoming(std::string_view text) {
    auto read = deserialize_input_message(text);
    if (!read) return "error: " + read.error().chain_text();
    return json::to_json(*read);
}

TEST(InputMessage, PlainTextsOnTheInputChannel) {
    const Case cases[] = {
        {R"({"t":"mm","x":1,"y":0})", R"({"t":"mm","x":1.0,"y":0.0})"},
        {R"({"y":0.5,"extra":[1],"x":0.25,"t":"mm"})", R"({"t":"mm","x":0.25,"y":0.5})"},
        {R"({"t":1,"x":0.5,"y":0.5})", R"({"t":"mm","x":0.5,"y":0.5})"},
        {R"({"t":"MM","x":0,"y":0})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":9,"x":0.5,"y":0.5})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"md","b":1.0,"x":0.5,"y":0.5})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"md","b":256,"x":0.5,"y":0.5})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"md","b":5,"x":0.5,"y":0.5})", R"({"t":"md","b":5,"x":0.5,"y":0.5})"},
        {R"({"t":"kd","code":"KeyA"})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"kd","key":"","code":"KeyA"})", R"({"t":"kd","code":"KeyA","key":""})"},
        {R"({"t":"gp","i":0,"b":[1,0],"a":[0.5,-1]})", R"({"t":"gp","i":0,"b":[1.0,0.0],"a":[0.5,-1.0]})"},
        {R"({"t":"gp","i":0,"b":[1,0],"a":[0.5,-1],"k":null})", R"({"t":"gp","i":0,"b":[1.0,0.0],"a":[0.5,-1.0]})"},
        {R"({"t":"gp","i":0,"b":[],"a":[],"k":5})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"gp","i":0,"b":[null],"a":[]})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"gp","i":0,"b":[0.1],"a":[1e39],"k":"ps"})", R"({"t":"gp","i":0,"b":[0.1],"a":[null],"k":"ps"})"},
        {R"({"t":"probe","sentAt":12345})", R"({"t":"probe","sentAt":12345.0})"},
        {R"(["mw",0,120])", R"({"t":"mw","dx":0.0,"dy":120.0})"},
        {R"(["gp",1,[0],[0]])", R"({"t":"gp","i":1,"b":[0.0],"a":[0.0]})"},
        {R"(["mm",0.5])", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"mm","x":0.5,"y":0.5} x)", "error: trailing characters at line 1 column 28"},
        {R"({"t":"motion","epoch":1,"seq":1,"mode":"absolute","x":0,"y":0})", "error: data did not match any variant of untagged enum Incoming"},
    };
    for (const auto& c : cases) EXPECT_EQ(incoming(c.text), c.expected) << c.text;
}

TEST(InputMessage, Packets) {
    const Case cases[] = {
        {R"({"t":"input-edge","epoch":0})", R"({"t":"input-edge","epoch":0,"motion":null,"event":null})"},
        {R"({"t":"input-edge","epoch":0,"motion":null,"event":null})", R"({"t":"input-edge","epoch":0,"motion":null,"event":null})"},
        {R"({"epoch":3,"event":{"b":0,"t":"md","x":0.5,"y":0.5},"motion":{"epoch":3,"mode":"absolute","seq":7,"t":"motion","x":0.5,"y":0.5},"t":"input-edge"})",
         R"({"t":"input-edge","epoch":3,"motion":{"epoch":3,"seq":7,"mode":"absolute","x":0.5,"y":0.5},"event":{"t":"md","b":0,"x":0.5,"y":0.5}})"},
        {R"({"t":"motion-checkpoint","motion":null})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"input-edge","epoch":-1})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":"input-edge","epoch":1,"event":{"t":"xx"}})", "error: data did not match any variant of untagged enum Incoming"},
        {R"(["motion-checkpoint",[3,7,"absolute",0.5,0.5]])",
         R"({"t":"motion-checkpoint","motion":{"epoch":3,"seq":7,"mode":"absolute","x":0.5,"y":0.5}})"},
        {R"([1,[3,7,"relative",1,2]])", R"({"t":"motion-checkpoint","motion":{"epoch":3,"seq":7,"mode":"relative","x":1.0,"y":2.0}})"},
        {R"([2,0.5,0.5])", R"({"t":"mr","dx":0.5,"dy":0.5})"},
        {R"(["input-edge",1,null])", "error: data did not match any variant of untagged enum Incoming"},
        {R"(["input-edge",1,null,[3,1,0.5,0.5]])", R"({"t":"input-edge","epoch":1,"motion":null,"event":{"t":"md","b":1,"x":0.5,"y":0.5}})"},
    };
    for (const auto& c : cases) EXPECT_EQ(incoming(c.text), c.expected) << c.text;
}

TEST(Motion, Reading) {
    const Case cases[] = {
        {R"({"epoch":1,"seq":2,"mode":"absolute","x":1,"y":0.5,"t":"motion","extra":1})", R"({"epoch":1,"seq":2,"mode":"absolute","x":1.0,"y":0.5})"},
        {R"({"epoch":1,"seq":2.0,"mode":"absolute","x":1,"y":0.5})", "error: invalid type: floating point `2.0`, expected u64"},
        {R"({"epoch":1,"seq":2,"x":1,"y":0.5})", "error: missing field `mode`"},
        {R"({"epoch":1,"seq":2,"mode":"Absolute","x":1,"y":0.5})", "error: unknown variant `Absolute`, expected `absolute` or `relative`"},
        {R"({"epoch":-1,"seq":2,"mode":"absolute","x":1,"y":0.5})", "error: invalid value: integer `-1`, expected u64"},
        {R"({"epoch":18446744073709551616,"seq":2,"mode":"absolute","x":1,"y":0.5})",
         "error: invalid type: floating point `18446744073709552000.0`, expected u64"},
        {R"({"seq":1})", "error: missing field `epoch`"},
        {R"({"epoch":1,"epoch":1})", "error: duplicate field `epoch`"},
        {R"([3,7,"absolute",0.5,0.5])", R"({"epoch":3,"seq":7,"mode":"absolute","x":0.5,"y":0.5})"},
        {R"([3,7,"absolute",0.5])", "error: invalid length 4, expected struct Motion with 5 elements"},
        {R"([3,7,"absolute",0.5,0.5,1])", "error: invalid length 6, expected 5 elements in sequence"},
        {R"("x")", "error: invalid type: string \"x\", expected struct Motion"},
    };
    for (const auto& c : cases) {
        auto read = deserialize_motion(c.text);
        EXPECT_EQ(read ? json::to_json(*read) : "error: " + read.error().chain_text(), c.expected) << c.text;
    }
}

TEST(InputMessage, TheViewersReadingOfThePagesEvents) {
    const Case cases[] = {
        {R"({"t":"mm","x":0.25,"y":1})", R"({"t":"mm","x":0.25,"y":1.0})"},
        {R"({"t":"mm","x":"0.25","y":1})", "error: invalid type: string \"0.25\", expected f64"},
        {R"({"t":"mm","x":null,"y":1})", "error: invalid type: null, expected f64"},
        {R"({"t":"md"})", "error: missing field `b`"},
        {R"({"t":"md","b":1,"x":1})", "error: missing field `y`"},
        {R"({"t":"mu","b":-1,"x":1,"y":1})", "error: invalid value: integer `-1`, expected u8"},
        {R"({"t":"mu","b":255,"x":1,"y":1})", R"({"t":"mu","b":255,"x":1.0,"y":1.0})"},
        {R"({"t":"gp","i":0,"b":null,"a":[]})", "error: invalid type: null, expected a sequence"},
        {R"({"t":"gp","i":0,"b":[1,true],"a":[]})", "error: invalid type: boolean `true`, expected f32"},
        {R"(["gp",1,[0.5],[0,-1]])", R"({"t":"gp","i":1,"b":[0.5],"a":[0.0,-1.0]})"},
        {R"(["gp",1,[0.5]])", "error: invalid length 2, expected struct variant InputMessage::Gamepad with 4 elements"},
        {R"(["probe",12.5])", R"({"t":"probe","sentAt":12.5})"},
        {R"(["probe",12.5,1])", "error: invalid length 2, expected 1 element in sequence"},
        {R"(["mm",1,2,3])", "error: invalid length 3, expected 2 elements in sequence"},
        {R"({"t":"mw","dx":1,"dy":2,"z":1})", R"({"t":"mw","dx":1.0,"dy":2.0})"},
        {R"({"t":"MM","x":0,"y":0})", "error: unknown variant `MM`, expected one of `probe`, `mm`, `mr`, `md`, `mu`, `mw`, `kd`, `ku`, `gp`"},
    };
    for (const auto& c : cases) {
        auto read = read_input_message(*json::parse(c.text));
        EXPECT_EQ(read ? json::to_json(*read) : "error: " + read.error().chain_text(), c.expected) << c.text;
    }
    // Read as a record the page's object refuses a repeated member; its free-form form keeps the last.
    auto twice = json::parse(R"({"t":"gp","i":0,"b":[],"a":[],"k":null,"k":"ps"})");
    EXPECT_EQ(read_input_message(*twice).error().chain_text(), "duplicate field `k`");
    EXPECT_EQ(json::to_json(*read_input_message(json::normalized(*twice))), R"({"t":"gp","i":0,"b":[],"a":[],"k":"ps"})");
}

TEST(InputMessage, EveryKindRoundTripsFromTheViewerToTheHost) {
    using namespace input;
    const InputMessage messages[] = {
        Probe{12345}, MouseMove{0.25, 1}, MouseRelative{-1.5, 2}, MouseDown{2, 0.5, 0.5}, MouseUp{0, -1, 0.5},
        Wheel{0, 120}, KeyDown{"KeyA", ""}, KeyUp{"Enter", "\u00e9"}, Gamepad{3, {0.1f, 1}, {-1, 0.33f}, "ps"},
        Gamepad{0, {}, {}, std::nullopt},
    };
    for (const auto& message : messages) {
        std::string text = serialize_input_message(message);
        auto back = deserialize_input_message(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(std::get<InputMessage>(*back), message) << text;
    }
    Packet edge = packet::Edge{4, Motion{4, 9, PointerMode::Relative, 12.5, -3}, InputMessage{KeyDown{"KeyB", "b"}}};
    auto back = deserialize_input_message(json::to_json(edge));
    ASSERT_TRUE(back);
    EXPECT_EQ(std::get<Packet>(*back), edge);
}

}  // namespace
}  // namespace quillmarsh::records
