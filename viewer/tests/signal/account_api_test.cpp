#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/json/write.hpp"
#include "signal/account_api.hpp"

namespace quillmarsh::viewer::signal {
namespace {

Result<http::Answer> answer(long status, Result<std::string> body) {
    http::Answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

TEST(AccountApi, ReadsEveryOutcomeIntoAValueOrAFailure) {
    const std::string network = "Could not reach Quillmarsh. Check your internet connection";
    struct Case {
        Result<http::Answer> outcome;
        std::optional<std::string> value;  // compact JSON of the value when it succeeds
        std::string text;                  // account_error_text otherwise
        std::optional<std::string> reason = std::nullopt;
    } cases[] = {
        {fail("could not reach"), std::nullopt, network},
        {answer(204, std::string("{\"ignored\":1}")), "null", ""},
        {answer(200, std::string("")), "null", ""},
        {answer(200, std::string("not json")), "null", ""},
        {answer(200, fail("the answer is longer than 10485760 bytes")), "null", ""},
        {answer(201, std::string("{\"a\":[1]}")), "{\"a\":[1]}", ""},
        {answer(401, std::string("{\"error\":\"nope\"}")), std::nullopt, "Sign in to Quillmarsh again"},
        {answer(403, std::string("{\"error\":\"Not yours\",\"reason\":\"owner\"}")), std::nullopt, "Not yours", "owner"},
        {answer(404, std::string("<html>gone</html>")), std::nullopt, "Quillmarsh refused this request"},
        {answer(400, std::string("{\"error\":5}")), std::nullopt, "Quillmarsh refused this request"},
        {answer(422, std::string("{\"error\":\"\"}")), std::nullopt, ""},
        {answer(500, std::string("{\"error\":\"boom\"}")), std::nullopt, network},
        {answer(503, std::string("")), std::nullopt, network},
        {answer(302, std::string("")), std::nullopt, network},
        {answer(101, std::string("")), std::nullopt, network},
    };
    for (const auto& c : cases) {
        const auto read = read_api_error(c.outcome);
        const std::string label = c.outcome ? std::to_string(c.outcome->status) : "no answer";
        if (c.value) {
            ASSERT_TRUE(read) << label;
            std::string text;
            json::Writer writer(text);
            writer.value(*read);
            EXPECT_EQ(text, *c.value) << label;
            continue;
        }
        ASSERT_FALSE(read) << label;
        EXPECT_EQ(account_error_text(read.error()), c.text) << label;
        if (const auto* refused = std::get_if<api_error::Refused>(&read.error())) {
            EXPECT_EQ(refused->reason, c.reason);
        }
    }
}

TEST(AccountApi, UserAgentNamesTheVersionAndSystem) {
    EXPECT_EQ(account_user_agent(), "QuillmarshApp/0.1.87 (windows)");
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
