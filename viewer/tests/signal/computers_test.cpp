#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/json/parse.hpp"
#include "signal/computers.hpp"

namespace quillmarsh::viewer::signal {
namespace {

json::Value parsed(std::string_view text) { return json::parse(text, json::kViewerLoose).value(); }

TEST(Computers, ReadsTheAccountsComputers) {
    const auto overview = read_overview(parsed(R"({"account":{"email":"a@b.c","x":1},"computers":[
        {"id":"d1","name":"Den","platform":"windows","online":true,"lastSeenAt":"2026-01-01","locked":true,"extra":[]},
        {"id":"d2","name":"","platform":"linux","online":false,"lastSeenAt":null},
        {"id":"d3","name":"Later","platform":"macos","online":false}]})")).value();
    EXPECT_EQ(overview.email, "a@b.c");
    ASSERT_EQ(overview.computers.size(), 3u);
    EXPECT_EQ(overview.computers[0], (Computer{"d1", "Den", "windows", true, "2026-01-01", true}));
    EXPECT_EQ(overview.computers[1], (Computer{"d2", "", "linux", false, std::nullopt, false}));
    EXPECT_EQ(overview.computers[2].name, "Later");
    EXPECT_TRUE(read_overview(parsed(R"({"account":{"email":null},"computers":[]})")).value().computers.empty());
    EXPECT_EQ(read_overview(parsed(R"({"account":{},"computers":[]})")).value().email, std::nullopt);
}

TEST(Computers, AnyWrongMemberRefusesTheWholeAnswer) {
    const char* refused[] = {
        R"({"account":{}})",
        R"({"computers":[]})",
        R"({"account":{"email":5},"computers":[]})",
        R"({"account":{},"computers":["d1"]})",
        R"({"account":{},"computers":[{"id":"d","name":"n","platform":"p","online":"yes"}]})",
        R"({"account":{},"computers":[{"id":"d","name":"n","platform":"p","online":true,"locked":null}]})",
        R"({"account":{},"computers":[{"id":"d","name":null,"platform":"p","online":true}]})",
        R"({"account":{},"computers":[{"id":"d","name":"n","online":true}]})",
        "null",
    };
    for (const char* answer : refused) EXPECT_FALSE(read_overview(parsed(answer))) << answer;
}

TEST(Computers, FetchForgetsTheTokenOn401AndCallsUnreadableAnswersNetwork) {
    int forgotten = 0;
    auto forget = [&forgotten] { ++forgotten; };
    auto answering = [](ApiResult<json::Value> result) {
        return [result](std::string_view token) {
            EXPECT_EQ(token, "tok");
            return result;
        };
    };
    auto signed_out = fetch_computers("tok", answering(std::unexpected(api_error::SignInRequired{})), forget);
    ASSERT_FALSE(signed_out);
    EXPECT_EQ(forgotten, 1);
    auto unreadable = fetch_computers("tok", answering(json::Value()), forget);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(account_error_text(unreadable.error()), "Could not reach Quillmarsh. Check your internet connection");
    EXPECT_EQ(forgotten, 1);
    auto good = fetch_computers("tok", answering(parsed(R"({"account":{},"computers":[]})")), forget);
    EXPECT_TRUE(good);
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
