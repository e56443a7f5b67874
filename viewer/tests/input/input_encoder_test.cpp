#include "input/input_encoder.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "input/ui_pointer_values.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::input {
namespace {

using namespace std::chrono_literals;
namespace in = records::input;

const Instant kStart = Instant{} + 100s;

// One wake-up of the input task: the queued messages (none for a timer wake-up) at `at` after the start.
struct Wake {
    std::chrono::milliseconds at;
    std::vector<InputMessage> messages;
};

std::vector<std::string> run(InputEncoder& encoder, const std::vector<Wake>& wakes) {
    std::vector<std::string> sent;
    for (const Wake& wake : wakes) {
        const Instant now = kStart + wake.at;
        std::vector<OutgoingInput> out;
        for (const InputMessage& message : wake.messages) {
            auto texts = encoder.encode_input_message(message, now);
            out.insert(out.end(), texts.begin(), texts.end());
        }
        if (!wake.messages.empty()) {
            if (auto sample = encoder.take_motion_sample()) out.push_back({InputChannel::Motion, *sample});
        }
        if (auto checkpoint = encoder.motion_checkpoint_message(now)) out.push_back({InputChannel::Input, *checkpoint});
        for (const auto& o : out) sent.push_back((o.channel == InputChannel::Input ? "input " : "motion ") + o.text);
    }
    return sent;
}

const std::string kFirstEdge = R"(input {"epoch":0,"event":null,"motion":null,"t":"input-edge"})";

struct EncoderCase {
    const char* name;
    std::vector<Wake> wakes;
    std::vector<std::string> sent;
    friend void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.name; }
};

class EncoderTable : public ::testing::TestWithParam<EncoderCase> {};

TEST_P(EncoderTable, SendsTheseTexts) {
    InputEncoder encoder;
    EXPECT_EQ(run(encoder, GetParam().wakes), GetParam().sent);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Input, EncoderTable,
    ::testing::Values(
        EncoderCase{"probe_after_initial_edge",
                    {{0ms, {in::Probe{12.5}}}, {1ms, {in::KeyDown{"KeyA", ""}}}},
                    {kFirstEdge, R"(input {"t":"probe","sentAt":12.5})",
                     R"(input {"epoch":1,"event":{"code":"KeyA","key":"","t":"kd"},"motion":null,"t":"input-edge"})"}},
        EncoderCase{"queued_moves_coalesce",
                    {{0ms, {in::MouseMove{0.1, 0.2}}}, {10ms, {in::MouseMove{0.3, 0.4}, in::MouseMove{0.5, 0.25}}}},
                    {kFirstEdge, R"(motion {"epoch":1,"mode":"absolute","seq":1,"t":"motion","x":0.1,"y":0.2})",
                     R"(motion {"epoch":1,"mode":"absolute","seq":3,"t":"motion","x":0.5,"y":0.25})"}},
        EncoderCase{"button_carries_the_move",
                    {{0ms, {in::MouseMove{0.5, 0.25}, in::MouseDown{0, 0.5, 0.25}}}, {5ms, {in::MouseMove{0.75, 1.0}}}},
                    {kFirstEdge,
                     R"(input {"epoch":1,"event":{"b":0,"t":"md","x":0.5,"y":0.25},"motion":{"epoch":1,"mode":"absolute","seq":1,"t":"motion","x":0.5,"y":0.25},"t":"input-edge"})",
                     R"(motion {"epoch":2,"mode":"absolute","seq":1,"t":"motion","x":0.75,"y":1.0})"}},
        EncoderCase{"relative_sums_restart_after_an_edge",
                    {{0ms, {in::MouseRelative{3, 4}}},
                     {10ms, {in::MouseRelative{1, -1}}},
                     {20ms, {in::KeyDown{"KeyB", ""}}},
                     {30ms, {in::MouseRelative{2, 2}}}},
                    {kFirstEdge, R"(motion {"epoch":1,"mode":"relative","seq":1,"t":"motion","x":3.0,"y":4.0})",
                     R"(motion {"epoch":1,"mode":"relative","seq":2,"t":"motion","x":4.0,"y":3.0})",
                     R"(input {"epoch":1,"event":{"code":"KeyB","key":"","t":"kd"},"motion":{"epoch":1,"mode":"relative","seq":2,"t":"motion","x":4.0,"y":3.0},"t":"input-edge"})",
                     R"(motion {"epoch":2,"mode":"relative","seq":1,"t":"motion","x":2.0,"y":2.0})"}},
        EncoderCase{"mode_switch_closes_the_epoch",
                    {{0ms, {in::MouseRelative{1, 1}}}, {10ms, {in::MouseMove{0.5, 0.5}}}},
                    {kFirstEdge, R"(motion {"epoch":1,"mode":"relative","seq":1,"t":"motion","x":1.0,"y":1.0})",
                     R"(input {"epoch":1,"event":null,"motion":{"epoch":1,"mode":"relative","seq":1,"t":"motion","x":1.0,"y":1.0},"t":"input-edge"})",
                     R"(motion {"epoch":2,"mode":"absolute","seq":1,"t":"motion","x":0.5,"y":0.5})"}},
        EncoderCase{"checkpoint_after_fifty_ms_of_rest",
                    {{0ms, {in::MouseMove{0.5, 0.5}}}, {30ms, {in::MouseMove{0.25, 0.5}}}, {79ms, {}}, {80ms, {}}, {200ms, {}},
                     {210ms, {in::MouseMove{0.125, 0.5}}}},
                    {kFirstEdge, R"(motion {"epoch":1,"mode":"absolute","seq":1,"t":"motion","x":0.5,"y":0.5})",
                     R"(motion {"epoch":1,"mode":"absolute","seq":2,"t":"motion","x":0.25,"y":0.5})",
                     R"(input {"motion":{"epoch":1,"mode":"absolute","seq":2,"t":"motion","x":0.25,"y":0.5},"t":"motion-checkpoint"})",
                     R"(motion {"epoch":1,"mode":"absolute","seq":3,"t":"motion","x":0.125,"y":0.5})"}},
        EncoderCase{"key_before_rest_means_no_checkpoint",
                    {{0ms, {in::MouseMove{0.5, 0.5}}}, {20ms, {in::KeyUp{"KeyA", "a"}}}, {100ms, {}}},
                    {kFirstEdge, R"(motion {"epoch":1,"mode":"absolute","seq":1,"t":"motion","x":0.5,"y":0.5})",
                     R"(input {"epoch":1,"event":{"code":"KeyA","key":"a","t":"ku"},"motion":{"epoch":1,"mode":"absolute","seq":1,"t":"motion","x":0.5,"y":0.5},"t":"input-edge"})"}},
        EncoderCase{"not_finite_is_null",
                    {{0ms, {in::MouseMove{kNaN, 0.5}}}},
                    {kFirstEdge, R"(motion {"epoch":1,"mode":"absolute","seq":1,"t":"motion","x":null,"y":0.5})"}},
        EncoderCase{"gamepad_kind_null_when_absent",
                    {{0ms, {in::Gamepad{1, {1.0f, 0.5f}, {0.0f, -1.0f}, std::nullopt}}},
                     {1ms, {in::Gamepad{2, {}, {}, std::string("ps")}}}},
                    {kFirstEdge,
                     R"(input {"epoch":1,"event":{"a":[0.0,-1.0],"b":[1.0,0.5],"i":1,"k":null,"t":"gp"},"motion":null,"t":"input-edge"})",
                     R"(input {"epoch":2,"event":{"a":[],"b":[],"i":2,"k":"ps","t":"gp"},"motion":null,"t":"input-edge"})"}},
        EncoderCase{"wheel_edge",
                    {{0ms, {in::Wheel{0, -40}}}},
                    {kFirstEdge, R"(input {"epoch":1,"event":{"dx":0.0,"dy":-40.0,"t":"mw"},"motion":null,"t":"input-edge"})"}}));

TEST(InputEncoder, CheckpointDueFollowsTheLastSample) {
    InputEncoder encoder;
    EXPECT_EQ(encoder.checkpoint_due(), std::nullopt);
    encoder.encode_input_message(in::MouseMove{0.5, 0.5}, kStart);
    EXPECT_EQ(encoder.checkpoint_due(), kStart + 50ms);
    encoder.encode_input_message(in::MouseMove{0.5, 0.5}, kStart + 20ms);
    EXPECT_EQ(encoder.checkpoint_due(), kStart + 70ms);
    encoder.encode_input_message(in::MouseUp{0, 0.5, 0.5}, kStart + 30ms);
    EXPECT_EQ(encoder.checkpoint_due(), std::nullopt);
}

TEST(UiPointerValues, ChecksTheNumbers) {
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {R"({"t":"mm","x":0.5,"y":0.2})", true},
        {R"({"t":"mm","x":1.5,"y":0.2})", false},
        {R"({"t":"mm","x":-1,"y":0.5})", false},
        {R"({"t":"mm","x":-1,"y":-1})", true},
        {R"({"t":"md","b":4,"x":0,"y":1})", true},
        {R"({"t":"md","b":5,"x":0.5,"y":0.5})", false},
        {R"({"t":"mu","b":0,"x":-1,"y":-1})", true},
        {R"({"t":"mr","dx":10000,"dy":-10000})", true},
        {R"({"t":"mr","dx":10000.5,"dy":0})", false},
        {R"({"t":"mw","dx":0,"dy":-10000.5})", false},
        {R"({"t":"kd","code":"KeyA","key":"a"})", true},
        {R"({"t":"kd","code":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","key":""})", false},
        {R"({"t":"probe","sentAt":1})", false},
        {R"({"t":"gp","i":0,"b":[],"a":[]})", false},
        {R"({"t":"zz"})", false},
    };
    for (const Case& c : cases) {
        auto value = json::parse(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(check_ui_pointer_values(*value).has_value(), c.accepted) << c.text;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::input
