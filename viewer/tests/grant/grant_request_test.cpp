#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "grant/grant_request.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::grant {
namespace {

constexpr std::string_view kAnswer =
    R"({"device":{"id":"d1"},"ticket":"t","key":"k","realtime":{"url":"https://rt","anonKey":"a"}})";

struct Recorded {
    std::string path;
    std::optional<std::string> token;
    std::string session_id;
    int forgotten = 0;
};

GrantRequester faked(Recorded& recorded, signal::ApiResult<json::Value> result) {
    return GrantRequester{
        .post_json = [&recorded, result](std::string_view path, std::optional<std::string_view> token,
                                         const json::Value& body) {
            recorded.path = path;
            recorded.token = token ? std::optional<std::string>(*token) : std::nullopt;
            recorded.session_id = *body.find("sessionId")->as_string();
            return result;
        },
        .forget_token = [&recorded] { ++recorded.forgotten; },
    };
}

TEST(GrantRequest, AsksForTheComputerAsOnePathSegment) {
    Recorded recorded;
    auto grant = request_session_grant("tok", "a/../b?c d", faked(recorded, json::parse(kAnswer).value()));
    ASSERT_TRUE(grant);
    EXPECT_EQ(recorded.path, "/api/app/computers/a%2F..%2Fb%3Fc%20d/session");
    EXPECT_EQ(recorded.token, "tok");
    EXPECT_EQ(grant->session_id, recorded.session_id);
    EXPECT_TRUE(std::regex_match(grant->session_id,
                                 std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << grant->session_id;
    EXPECT_EQ(path_segment(".."), "%2E%2E");
}

TEST(GrantRequest, EverySessionIdIsNew) {
    std::set<std::string> ids;
    for (int i = 0; i < 64; ++i) ids.insert(make_session_id());
    EXPECT_EQ(ids.size(), 64u);
}

TEST(GrantRequest, FailuresAndWhatTheyDoToTheToken) {
    const std::string kNotUnderstood =
        "Quillmarsh answered in a way this viewer does not understand. Try again later, or update Quillmarsh.";
    struct Case {
        signal::ApiResult<json::Value> result;
        std::string text;
        int forgotten;
    } cases[] = {
        {std::unexpected(signal::api_error::SignInRequired{}), "Sign in to Quillmarsh again", 1},
        {std::unexpected(signal::api_error::Refused{"Not yours", "owner"}), "Not yours", 0},
        {std::unexpected(signal::api_error::Network{}), "Could not reach Quillmarsh. Check your internet connection", 0},
        // The service answered, so the user is not sent to check their connection.
        {json::Value(), kNotUnderstood, 0},
        {json::parse(R"({"device":{"id":""},"ticket":"t"})").value(), kNotUnderstood, 0},
        {json::parse(R"({"device":{"id":"d1"},"ticket":"","key":"k","realtime":{"url":"https://rt","anonKey":"a"}})")
             .value(),
         kNotUnderstood, 0},
    };
    for (const auto& c : cases) {
        Recorded recorded;
        auto grant = request_session_grant("tok", "d1", faked(recorded, c.result));
        ASSERT_FALSE(grant) << c.text;
        EXPECT_EQ(signal::account_error_text(grant.error()), c.text);
        EXPECT_EQ(recorded.forgotten, c.forgotten) << c.text;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::grant
