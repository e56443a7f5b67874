#include "exchange/message_route.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quillmarsh::host::exchange {
namespace {

TEST(MessageRoute, RulesInOrder) {
    struct Case {
        std::string text;
        RouteKind kind;
        std::optional<std::uint32_t> forget = std::nullopt;
        std::uint64_t id = 0;
        bool transfer_flag = false;
    };
    const Case cases[] = {
        {"not json", RouteKind::Ignored},
        {R"([1,2,3])", RouteKind::Ignored},
        {R"({"ok":false,"transfer":5})", RouteKind::Refusal, 5},
        {R"({"ok":false,"transfer":4294967296,"id":1})", RouteKind::Refusal},
        {R"({"ok":true,"transfer":5})", RouteKind::Ignored},
        {R"({"event":"ack","transfer":5})", RouteKind::Ignored},
        {R"({"op":"cancel","transfer":7})", RouteKind::CancelOnly, 7},
        {R"({"op":"cancel","transfer":7,"id":null})", RouteKind::CancelOnly, 7},
        {R"({"op":"cancel","transfer":7,"id":3})", RouteKind::FirstProtocol, 7, 3, true},
        {R"({"op":"cancel","transfer":4294967296})", RouteKind::CancelOnly},
        {R"({"op":"cancel","transfer":7,"id":"3"})", RouteKind::Ignored, 7},
        {R"({"op":"cancel","id":3})", RouteKind::FirstProtocol, std::nullopt, 3, false},
        {R"({"op":"cancel","transfer":"7","id":3})", RouteKind::FirstProtocol, std::nullopt, 3, false},
        {R"({"op":"pull","id":"3"})", RouteKind::Ignored},
        {R"({"op":"clipboard-read","id":3.5})", RouteKind::Ignored},
        {R"({"op":"clipboard-read","id":-1})", RouteKind::Ignored},
        {R"({"op":"clipboard-read"})", RouteKind::Ignored},
        {R"({"op":"clipboard-read","id":0})", RouteKind::FirstProtocol, std::nullopt, 0},
        {R"({"id":18446744073709551615,"op":"pull","index":0})", RouteKind::SecondProtocol, std::nullopt,
         18446744073709551615u},
        {R"({"op":"send-start","id":2})", RouteKind::SecondProtocol, std::nullopt, 2},
        {R"({"op":"send-end","id":2,"transfer":1})", RouteKind::SecondProtocol, std::nullopt, 2},
        {R"({"op":"batch-end","id":2})", RouteKind::SecondProtocol, std::nullopt, 2},
        {R"({"op":"pull-clipboard","id":2})", RouteKind::SecondProtocol, std::nullopt, 2},
        {R"({"op":"Pull","id":2})", RouteKind::FirstProtocol, std::nullopt, 2},
        {R"({"op":"unknown","id":2,"transfer":9})", RouteKind::FirstProtocol, std::nullopt, 2, true},
    };
    for (const Case& c : cases) {
        const TextRoute route = route_text_message(c.text);
        EXPECT_EQ(route.kind, c.kind) << c.text;
        EXPECT_EQ(route.forget, c.forget) << c.text;
        EXPECT_EQ(route.id, c.id) << c.text;
        EXPECT_EQ(route.transfer_flag, c.transfer_flag) << c.text;
    }
}

TEST(MessageRoute, AcknowledgementMembers) {
    const TextRoute ack = route_text_message(R"({"event":"ack","offset":1048576,"transfer":4294967295})");
    EXPECT_EQ(ack.kind, RouteKind::Ack);
    EXPECT_EQ(ack.ack_transfer, 4294967295u);
    EXPECT_EQ(ack.ack_offset, 1048576u);
    EXPECT_EQ(route_text_message(R"({"event":"ack","offset":-1,"transfer":1})").kind, RouteKind::Ignored);
    EXPECT_EQ(route_text_message(R"({"event":"ack","offset":1,"transfer":4294967296})").kind, RouteKind::Ignored);
}

TEST(MessageRoute, TheTextLimitIsInclusive) {
    const auto padded = [](std::size_t size) {
        std::string text = R"({"op":"clipboard-read","id":1,"pad":")";
        text += std::string(size - text.size() - 2, 'x');
        return text + "\"}";
    };
    const std::string at_limit = padded(49'152);
    ASSERT_EQ(at_limit.size(), 49'152u);
    EXPECT_EQ(route_text_message(at_limit).kind, RouteKind::FirstProtocol);
    EXPECT_EQ(route_text_message(padded(49'153)).kind, RouteKind::EndChannel);
}

}  // namespace
}  // namespace quillmarsh::host::exchange
