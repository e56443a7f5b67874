#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::json {
namespace {

enum class Mode { Match, Restore };

struct MonitorInfo {
    std::uint32_t index = 0;
    std::string name;
    std::int32_t x = 0;
    double scale = 1.0;
    bool primary = false;
    std::optional<std::string> label;
    std::optional<std::uint8_t> tone;
    std::vector<std::string> tags;
    Mode mode = Mode::Match;
};

struct Ping { double sent_at = 0; };
struct CaptureStatus { bool ready = false; };
struct VideoKeyframe {};
struct Monitor { std::uint32_t index = 0; bool all = false; };
struct Mixed { bool flag = false; std::uint32_t count = 0; };
struct Stats { std::optional<std::uint32_t> fps; std::optional<double> rtt; };
struct Layout2 { std::optional<std::string> first; std::optional<std::string> second; };
using Control = std::variant<Ping, CaptureStatus, VideoKeyframe, Monitor, Mixed, Stats, Layout2>;

struct Probe { std::uint32_t id = 0; };
struct MouseMove { double x = 0; double y = 0; };
using Input = std::variant<Probe, MouseMove>;
struct Edge { std::uint32_t seq = 0; Input event; };
struct Checkpoint { std::uint32_t seq = 0; };
using Packet = std::variant<Edge, Checkpoint>;
using Incoming = std::variant<Packet, Input>;

struct Holder { Value extra; std::vector<MonitorInfo> monitors; };

template <class T>
struct One { T v{}; };

}  // namespace

template <>
struct Names<Mode> {
    static constexpr std::array<std::pair<Mode, std::string_view>, 2> names{{{Mode::Match, "match"}, {Mode::Restore, "restore"}}};
};

template <>
struct Record<MonitorInfo> {
    static constexpr std::string_view name = "MonitorInfo";
    static constexpr auto members = std::tuple{
        member("index", &MonitorInfo::index),
        member("name", &MonitorInfo::name),
        member("x", &MonitorInfo::x, kDefaulted),
        member("scale", &MonitorInfo::scale, kDefaulted | kCompactNumber),
        member("primary", &MonitorInfo::primary, kDefaulted),
        member("label", &MonitorInfo::label),
        member("tone", &MonitorInfo::tone, kLeftOut),
        member("tags", &MonitorInfo::tags, kDefaulted),
        member("mode", &MonitorInfo::mode, kDefaulted),
    };
};

template <>
struct Record<Ping> {
    static constexpr std::string_view name = "Ping";
    static constexpr auto members = std::tuple{member("sentAt", &Ping::sent_at)};
};
template <>
struct Record<CaptureStatus> {
    static constexpr std::string_view name = "CaptureStatus";
    static constexpr auto members = std::tuple{member("ready", &CaptureStatus::ready)};
};
template <>
struct Record<VideoKeyframe> {
    static constexpr std::string_view name = "VideoKeyframe";
    static constexpr auto members = std::tuple{};
};
template <>
struct Record<Monitor> {
    static constexpr std::string_view name = "Monitor";
    static constexpr auto members = std::tuple{
        member("index", &Monitor::index),
        member("all", &Monitor::all, kDefaulted | kOnlyWhenTrue),
    };
};
template <>
struct Record<Mixed> {
    static constexpr std::string_view name = "Mixed";
    static constexpr auto members = std::tuple{
        member("flag", &Mixed::flag, kDefaulted),
        member("count", &Mixed::count),
    };
};
template <>
struct Record<Stats> {
    static constexpr std::string_view name = "ViewerStats";
    static constexpr auto members = std::tuple{
        member("fps", &Stats::fps, kLeftOut),
        member("rtt", &Stats::rtt, kLeftOut),
    };
};
template <>
struct Record<Layout2> {
    static constexpr std::string_view name = "Layout2";
    static constexpr auto members = std::tuple{
        member("first", &Layout2::first),
        member("second", &Layout2::second, kElementNeeded),
    };
};
template <>
struct Enum<Control> {
    static constexpr std::string_view name = "ControlMessage";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 7> tags{"ping", "capture-status", "video-keyframe", "monitor", "mixed", "viewer-stats", "layout2"};
};

template <>
struct Record<Probe> {
    static constexpr std::string_view name = "Probe";
    static constexpr auto members = std::tuple{member("id", &Probe::id)};
};
template <>
struct Record<MouseMove> {
    static constexpr std::string_view name = "MouseMove";
    static constexpr auto members = std::tuple{member("x", &MouseMove::x), member("y", &MouseMove::y)};
};
template <>
struct Enum<Input> {
    static constexpr std::string_view name = "InputMessage";
    static constexpr std::string_view tag = "t";
    static constexpr std::array<std::string_view, 2> tags{"probe", "mm"};
    static constexpr bool integer_tags = true;
};
template <>
struct Record<Edge> {
    static constexpr std::string_view name = "Edge";
    static constexpr auto members = std::tuple{member("seq", &Edge::seq), member("event", &Edge::event)};
};
template <>
struct Record<Checkpoint> {
    static constexpr std::string_view name = "Checkpoint";
    static constexpr auto members = std::tuple{member("seq", &Checkpoint::seq)};
};
template <>
struct Enum<Packet> {
    static constexpr std::string_view name = "Packet";
    static constexpr std::string_view tag = "t";
    static constexpr std::array<std::string_view, 2> tags{"input-edge", "motion-checkpoint"};
    static constexpr bool integer_tags = true;
};
template <>
struct Untagged<Incoming> {
    static constexpr std::string_view name = "Incoming";
};

template <>
struct Record<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr auto members = std::tuple{
        member("extra", &Holder::extra, kDefaulted),
        member("monitors", &Holder::monitors, kDefaulted),
    };
};

template <class T>
struct Record<One<T>> {
    static constexpr std::string_view name = "One";
    static constexpr auto members = std::tuple{member("v", &One<T>::v)};
};

namespace {

// Reads `text` as T; gives the compact text of the record read, or the error text.
template <class T>
std::string outcome(std::string_view text, const ParseOptions& options = kHost) {
    auto read_back = read<T>(text, options);
    if (!read_back) return "error: " + read_back.error().chain_text();
    return to_json(*read_back);
}

struct Case {
    std::string_view text;
    std::string_view expected;  // the record written back, or "error: " and the reading error
};

template <class T, std::size_t N>
void check_all(const Case (&cases)[N]) {
    for (const Case& c : cases) EXPECT_EQ(outcome<T>(c.text), c.expected) << c.text;
}

TEST(Record, PlainRecordObjectForm) {
    const Case cases[] = {
        {R"({"index":1,"name":"A"})",
         R"({"index":1,"name":"A","x":0,"scale":1,"primary":false,"label":null,"tags":[],"mode":"match"})"},
        {R"({"name":"A","index":1,"scale":1.5,"label":"l","tone":7,"tags":["a"],"mode":"restore","x":-4})",
         R"({"index":1,"name":"A","x":-4,"scale":1.5,"primary":false,"label":"l","tone":7,"tags":["a"],"mode":"restore"})"},
        {R"({"index":1,"name":"A","label":null,"tone":null,"extra":[1,{"a":null}],"Index":"x"})",
         R"({"index":1,"name":"A","x":0,"scale":1,"primary":false,"label":null,"tags":[],"mode":"match"})"},
        {R"({})", "error: missing field `index`"},
        {R"({"index":1})", "error: missing field `name`"},
        {R"({"index":1,"index":1,"name":"A"})", "error: duplicate field `index`"},
        {R"({"index":null,"index":1,"name":"A"})", "error: invalid type: null, expected u32"},
        {R"({"name":5,"index":null})", "error: invalid type: integer `5`, expected a string"},
        {R"({"index":1,"name":"A","x":null})", "error: invalid type: null, expected i32"},
        {R"({"index":1,"name":"A","primary":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"index":1,"name":"A","primary":"true"})", "error: invalid type: string \"true\", expected a boolean"},
        {R"({"index":1,"name":"A","tags":["a",1]})", "error: invalid type: integer `1`, expected a string"},
        {R"({"index":1,"name":"A","tags":"a"})", "error: invalid type: string \"a\", expected a sequence"},
        {R"({"index":1,"name":"A","scale":"1"})", "error: invalid type: string \"1\", expected f64"},
        {R"("x")", "error: invalid type: string \"x\", expected struct MonitorInfo"},
        {R"(5)", "error: invalid type: integer `5`, expected struct MonitorInfo"},
        {R"({"index":1,"name":"A"} x)", "error: trailing characters at line 1 column 24"},
        {"{\"index\":1,\"name\":\"A\"}\n \r\t", R"({"index":1,"name":"A","x":0,"scale":1,"primary":false,"label":null,"tags":[],"mode":"match"})"},
    };
    check_all<MonitorInfo>(cases);
}

TEST(Record, PlainRecordArrayForm) {
    const Case cases[] = {
        {R"([1,"A"])", R"({"index":1,"name":"A","x":0,"scale":1,"primary":false,"label":null,"tags":[],"mode":"match"})"},
        {R"([1,"A",2,0.5,true,"l",3,["t"],"restore"])",
         R"({"index":1,"name":"A","x":2,"scale":0.5,"primary":true,"label":"l","tone":3,"tags":["t"],"mode":"restore"})"},
        {R"([1])", "error: invalid length 1, expected struct MonitorInfo with 9 elements"},
        {R"([])", "error: invalid length 0, expected struct MonitorInfo with 9 elements"},
        {R"([1,"A",2,0.5,true,"l",3,["t"],"restore",0])", "error: invalid length 10, expected 9 elements in sequence"},
        {R"(["A",1])", "error: invalid type: string \"A\", expected u32"},
    };
    check_all<MonitorInfo>(cases);
}

TEST(Record, IntegerRanges) {
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":4294967295})"), R"({"v":4294967295})");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":4294967296})"), "error: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":-1})"), "error: invalid value: integer `-1`, expected u32");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":7.0})"), "error: invalid type: floating point `7.0`, expected u32");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":2.5})"), "error: invalid type: floating point `2.5`, expected u32");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":5e0})"), "error: invalid type: floating point `5.0`, expected u32");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":-0})"), "error: invalid type: floating point `-0.0`, expected u32");
    EXPECT_EQ(outcome<One<std::uint64_t>>(R"({"v":18446744073709551616})"),
              "error: invalid type: floating point `18446744073709552000.0`, expected u64");
    EXPECT_EQ(outcome<One<std::uint8_t>>(R"({"v":255})"), R"({"v":255})");
    EXPECT_EQ(outcome<One<std::uint8_t>>(R"({"v":256})"), "error: invalid value: integer `256`, expected u8");
    EXPECT_EQ(outcome<One<std::uint16_t>>(R"({"v":65536})"), "error: invalid value: integer `65536`, expected u16");
    EXPECT_EQ(outcome<One<std::int16_t>>(R"({"v":-32769})"), "error: invalid value: integer `-32769`, expected i16");
    EXPECT_EQ(outcome<One<std::int32_t>>(R"({"v":-2147483648})"), R"({"v":-2147483648})");
    EXPECT_EQ(outcome<One<std::int32_t>>(R"({"v":2147483648})"), "error: invalid value: integer `2147483648`, expected i32");
    EXPECT_EQ(outcome<One<std::int64_t>>(R"({"v":-9223372036854775808})"), R"({"v":-9223372036854775808})");
    EXPECT_EQ(outcome<One<std::int64_t>>(R"({"v":9223372036854775808})"), "error: invalid value: integer `9223372036854775808`, expected i64");
    EXPECT_EQ(outcome<One<double>>(R"({"v":7})"), R"({"v":7.0})");
    EXPECT_EQ(outcome<One<double>>(R"({"v":-7})"), R"({"v":-7.0})");
    EXPECT_EQ(outcome<One<double>>(R"({"v":null})"), "error: invalid type: null, expected f64");
    EXPECT_EQ(outcome<One<float>>(R"({"v":0.1})"), R"({"v":0.1})");
    EXPECT_EQ(outcome<One<float>>(R"({"v":1e300})"), R"({"v":null})");
    EXPECT_EQ(outcome<One<float>>(R"({"v":true})"), "error: invalid type: boolean `true`, expected f32");
    EXPECT_EQ(outcome<One<std::string>>("{\"v\":[\"\\u0001\"]}"), "error: invalid type: sequence, expected a string");
    EXPECT_EQ(outcome<One<std::uint32_t>>("{\"v\":\"a\\\"\\\\\\n\\u0001\"}"),
              "error: invalid type: string \"a\\\"\\\\\\n\\u{1}\", expected u32");
    EXPECT_EQ(outcome<One<std::uint32_t>>(R"({"v":{}})"), "error: invalid type: map, expected u32");
}

TEST(Record, NameValues) {
    const Case cases[] = {
        {R"({"v":"restore"})", R"({"v":"restore"})"},
        {R"({"v":{"restore":null}})", R"({"v":"restore"})"},
        {R"({"v":{"match":{}}})", R"({"v":"match"})"},
        {R"({"v":"Restore"})", "error: unknown variant `Restore`, expected `match` or `restore`"},
        {R"({"v":{"Restore":null}})", "error: unknown variant `Restore`, expected `match` or `restore`"},
        {R"({"v":{"match":null,"restore":null}})", "error: invalid value: map, expected map with a single key"},
        {R"({"v":{}})", "error: invalid value: map, expected map with a single key"},
        {R"({"v":{"match":1}})", "error: invalid type: integer `1`, expected unit"},
        {R"({"v":1})", "error: invalid type: integer `1`, expected string or map"},
    };
    check_all<One<Mode>>(cases);
}

TEST(Record, TaggedEnum) {
    const Case cases[] = {
        {R"({"sentAt":5,"type":"ping"})", R"({"type":"ping","sentAt":5.0})"},
        {R"({"type":"ping","sentAt":12.5,"ready":"other variant's member"})", R"({"type":"ping","sentAt":12.5})"},
        {R"({"type":"video-keyframe","anything":[1]})", R"({"type":"video-keyframe"})"},
        {R"({"type":"monitor","index":2})", R"({"type":"monitor","index":2})"},
        {R"({"type":"monitor","index":2,"all":true})", R"({"type":"monitor","index":2,"all":true})"},
        {R"({"type":"viewer-stats"})", R"({"type":"viewer-stats"})"},
        {R"({"type":"viewer-stats","fps":30,"rtt":null})", R"({"type":"viewer-stats","fps":30})"},
        {R"({"type":"ping","type":"ping","sentAt":1})", "error: duplicate field `type`"},
        {R"({"type":"Ping","sentAt":1})",
         "error: unknown variant `Ping`, expected one of `ping`, `capture-status`, `video-keyframe`, `monitor`, `mixed`, `viewer-stats`, `layout2`"},
        {R"({"type":5,"sentAt":1})", "error: invalid type: integer `5`, expected variant identifier"},
        {R"({"type":0,"sentAt":1})", "error: invalid type: integer `0`, expected variant identifier"},
        {R"({"sentAt":1})", "error: missing field `type`"},
        {R"({"type":"ping"})", "error: missing field `sentAt`"},
        {R"({"type":"ping","sentAt":null})", "error: invalid type: null, expected f64"},
        {R"({"type":"capture-status","ready":true,"ready":true})", "error: duplicate field `ready`"},
        {R"({"type":"capture-status","ready":true,"Ready":1})", R"({"type":"capture-status","ready":true})"},
        {R"({"type":"capture-status"})", "error: missing field `ready`"},
        {R"("ping")", "error: invalid type: string \"ping\", expected internally tagged enum ControlMessage"},
        {R"(null)", "error: invalid type: null, expected internally tagged enum ControlMessage"},
        // Array form.
        {R"(["ping",12.5])", R"({"type":"ping","sentAt":12.5})"},
        {R"(["ping"])", "error: invalid length 0, expected struct variant ControlMessage::Ping with 1 element"},
        {R"(["ping",1,2])", "error: invalid length 2, expected 1 element in sequence"},
        {R"([])", "error: missing field `type`"},
        {R"(["capture-status",true])", R"({"type":"capture-status","ready":true})"},
        {R"(["capture-status",true,1])", "error: invalid length 2, expected 1 element in sequence"},
        {R"(["capture-status"])", "error: invalid length 0, expected struct variant ControlMessage::CaptureStatus with 1 element"},
        {R"(["video-keyframe"])", R"({"type":"video-keyframe"})"},
        {R"(["video-keyframe",1])", "error: invalid length 1, expected 0 elements in sequence"},
        {R"(["mixed"])", "error: invalid length 1, expected struct variant ControlMessage::Mixed with 2 elements"},
        {R"(["mixed",true,3])", R"({"type":"mixed","flag":true,"count":3})"},
        {R"(["viewer-stats"])", R"({"type":"viewer-stats"})"},
        {R"(["layout2","a"])", "error: invalid length 1, expected struct variant ControlMessage::Layout2 with 2 elements"},
        {R"(["layout2","a",null])", R"({"type":"layout2","first":"a","second":null})"},
        {R"({"type":"layout2"})", R"({"type":"layout2","first":null,"second":null})"},
        {R"([5])", "error: invalid type: integer `5`, expected variant identifier"},
    };
    check_all<Control>(cases);
}

TEST(Record, UntaggedChoiceTriesInOrderAndTakesIntegerTags) {
    const Case cases[] = {
        {R"({"t":"input-edge","seq":1,"event":{"t":"mm","x":0.5,"y":0.25}})",
         R"({"t":"input-edge","seq":1,"event":{"t":"mm","x":0.5,"y":0.25}})"},
        {R"({"seq":3,"t":"motion-checkpoint"})", R"({"t":"motion-checkpoint","seq":3})"},
        {R"({"t":"probe","id":9})", R"({"t":"probe","id":9})"},
        {R"({"id":9,"t":0})", R"({"t":"probe","id":9})"},
        {R"({"t":0,"seq":1,"event":[0,9]})", R"({"t":"input-edge","seq":1,"event":{"t":"probe","id":9}})"},
        {R"({"t":1,"seq":4})", R"({"t":"motion-checkpoint","seq":4})"},
        {R"([1,4])", R"({"t":"motion-checkpoint","seq":4})"},
        {R"({"t":"probe"})", "error: data did not match any variant of untagged enum Incoming"},
        {R"({"t":2,"id":1})", "error: data did not match any variant of untagged enum Incoming"},
        {R"(7)", "error: data did not match any variant of untagged enum Incoming"},
    };
    check_all<Incoming>(cases);
    // Read straight, not held, a tag must be a string.
    EXPECT_EQ(outcome<Packet>(R"({"t":1,"seq":4})"), "error: invalid type: integer `1`, expected variant identifier");
    EXPECT_EQ(outcome<Packet>(R"({"t":2,"seq":4})"), "error: invalid type: integer `2`, expected variant identifier");
    auto held = from_value<Packet>(*parse(R"({"t":2,"seq":4})"), ReadContext{.held = true});
    EXPECT_EQ(held.error().chain_text(), "invalid value: integer `2`, expected variant index 0 <= i < 2");
}

TEST(Record, FreeFormValueKeepsTheLastOfEachNameSorted) {
    EXPECT_EQ(outcome<Holder>(R"({"extra":{"b":1,"a":2,"b":3}})"), R"({"extra":{"a":2,"b":3},"monitors":[]})");
    EXPECT_EQ(outcome<Holder>(R"({"extra":[-0,1.5,-2,18446744073709551615]})"),
              R"({"extra":[-0.0,1.5,-2,18446744073709551615],"monitors":[]})");
    EXPECT_EQ(outcome<Holder>(R"({"monitors":[{"index":1,"name":"a","index":2}]})"), "error: duplicate field `index`");
    EXPECT_EQ(outcome<Holder>(R"({"monitors":[{"index":1,"name":"a"},5]})"),
              "error: invalid type: integer `5`, expected struct MonitorInfo");
}

TEST(Record, NestingInsideUnknownMembers) {
    std::string inner126 = std::string(126, '[') + std::string(126, ']');
    EXPECT_EQ(outcome<Control>(R"({"type":"ping","sentAt":1,"x":)" + inner126 + "}"), R"({"type":"ping","sentAt":1.0})");
    std::string inner127 = std::string(127, '[') + std::string(127, ']');
    EXPECT_EQ(outcome<Control>(R"({"type":"ping","sentAt":1,"x":)" + inner127 + "}"),
              "error: recursion limit exceeded at line 1 column 157");
    EXPECT_EQ(outcome<Control>(R"({"type":"ping","sentAt":1,"x":)" + inner127 + "}", kViewer), R"({"type":"ping","sentAt":1.0})");
}

TEST(Record, WrittenWhenAbsent) {
    MonitorInfo info{.index = 3, .name = "tab\t\"q\"", .scale = std::nan(""), .tone = 4};
    EXPECT_EQ(to_json(info), R"({"index":3,"name":"tab\t\"q\"","x":0,"scale":null,"primary":false,"label":null,"tone":4,"tags":[],"mode":"match"})");
    EXPECT_EQ(to_json(Control{Monitor{.index = 1, .all = false}}), R"({"type":"monitor","index":1})");
    EXPECT_EQ(to_json(Control{Stats{.rtt = INFINITY}}), R"({"type":"viewer-stats","rtt":null})");
    // A non-finite f64 in a member that is not optional is written as null and refused on reading.
    std::string text = to_json(Control{Ping{.sent_at = NAN}});
    EXPECT_EQ(text, R"({"type":"ping","sentAt":null})");
    EXPECT_EQ(outcome<Control>(text), "error: invalid type: null, expected f64");
}

TEST(Record, PrettyRecord) {
    MonitorInfo info{.index = 3, .name = "a", .tags = {"x", "y"}};
    EXPECT_EQ(to_json(info, Layout::Pretty),
              "{\n  \"index\": 3,\n  \"name\": \"a\",\n  \"x\": 0,\n  \"scale\": 1,\n  \"primary\": false,\n"
              "  \"label\": null,\n  \"tags\": [\n    \"x\",\n    \"y\"\n  ],\n  \"mode\": \"match\"\n}");
}

TEST(Record, ErrorsCarryTheInvalidDataKind) {
    auto read_back = read<MonitorInfo>("{}");
    ASSERT_FALSE(read_back);
    EXPECT_EQ(read_back.error().kind(), ErrorKind::InvalidData);
}

}  // namespace
}  // namespace quillmarsh::json

namespace quillmarsh::json {
namespace {

TEST(Record, ReadOptionsOfTheTwoPrograms) {
    const std::string_view text = "{\"index\":1,\n \"name\":5}";
    EXPECT_EQ(outcome<MonitorInfo>(text, kHost), "error: invalid type: integer `5`, expected a string");
    EXPECT_EQ(outcome<MonitorInfo>(text, kViewer), "error: invalid type: integer `5`, expected a string");
    EXPECT_EQ(outcome<MonitorInfo>(text, kViewerText), "error: invalid type: integer `5`, expected a string at line 2 column 9");
    EXPECT_EQ(outcome<MonitorInfo>("{\"index\":1}", kViewerText), "error: missing field `name` at line 1 column 11");
    // A loose reader sees the later of two members with one name.
    const std::string_view twice = R"({"index":1,"name":"a","index":2})";
    EXPECT_EQ(outcome<MonitorInfo>(twice, kViewer), "error: duplicate field `index`");
    EXPECT_EQ(outcome<MonitorInfo>(twice, kViewerLoose),
              R"({"index":2,"name":"a","x":0,"scale":1,"primary":false,"label":null,"tags":[],"mode":"match"})");
}

}  // namespace
}  // namespace quillmarsh::json

namespace quillmarsh::json {
namespace {

TEST(Record, SortedTextOfARecord) {
    Input event = MouseMove{0.5, 1.0};
    Packet edge = Edge{3, event};
    EXPECT_EQ(to_sorted_json(edge), R"({"event":{"t":"mm","x":0.5,"y":1.0},"seq":3,"t":"input-edge"})");
    MonitorInfo info{.index = 1, .name = "a", .scale = 2};
    EXPECT_EQ(to_sorted_json(info), R"({"index":1,"label":null,"mode":"match","name":"a","primary":false,"scale":2,"tags":[],"x":0})");
    EXPECT_EQ(to_value(info).find("scale")->kind(), Kind::Unsigned);
}

}  // namespace
}  // namespace quillmarsh::json
