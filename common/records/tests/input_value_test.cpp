#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "quillmarsh/records/input.hpp"

namespace quillmarsh::records {
namespace {

TEST(InputMessageValue, MembersInNameOrderWithWidenedFloats) {
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        std::optional<InputMessage> message;
        std::string_view expected;
    };
    const Row rows[] = {
        {std::nullopt, "null"},
        {input::Probe{12.0}, R"({"sentAt":12.0,"t":"probe"})"},
        {input::MouseDown{2, 0.5, kNan}, R"({"b":2,"t":"md","x":0.5,"y":null})"},
        {input::Wheel{-1, 3}, R"({"dx":-1.0,"dy":3.0,"t":"mw"})"},
        {input::KeyUp{"KeyA", "a"}, R"({"code":"KeyA","key":"a","t":"ku"})"},
        {input::Gamepad{1, {0.1f, kNanF}, {}, std::nullopt}, R"({"a":[],"b":[0.10000000149011612,null],"i":1,"t":"gp"})"},
        {input::Gamepad{0, {}, {1.0f}, "ps"}, R"({"a":[1.0],"b":[],"i":0,"k":"ps","t":"gp"})"},
    };
    for (const Row& row : rows) {
        std::string out;
        json::Writer(out).value(input_message_value(row.message));
        EXPECT_EQ(out, row.expected);
    }
}

}  // namespace
}  // namespace quillmarsh::records
