#include <gtest/gtest.h>

#include <string>

#include "grant/link_check.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::grant {
namespace {

constexpr std::string_view kComputers = R"({"account":{},"computers":[{"id":"d1","name":"Den","platform":"windows","online":true}]})";

struct Account {
    std::optional<std::string> token = "qmapp_token";
    signal::ApiResult<json::Value> computers = json::parse(kComputers).value();
    std::string realtime_url = "https://rt.example";
    int forgotten = 0;
    int grants = 0;

    AccountCalls calls() {
        return AccountCalls{
            .load_token = [this] { return token; },
            .get_computers = [this](std::string_view) { return computers; },
            .grants = GrantRequester{
                .post_json = [this](std::string_view, std::optional<std::string_view>, const json::Value&)
                    -> signal::ApiResult<json::Value> {
                    ++grants;
                    json::Value answer = json::parse(R"({"device":{"id":"d1"},"ticket":"t","key":"k","realtime":{"anonKey":"a"}})").value();
                    json::Value realtime;
                    realtime.set("anonKey", json::Value("a"));
                    realtime.set("url", json::Value(realtime_url));
                    answer.set("realtime", realtime);
                    return answer;
                },
                .forget_token = [this] { ++forgotten; },
            },
        };
    }
};

SessionGrant link_for(std::string device, std::string rt) {
    return SessionGrant{.device_id = std::move(device), .session_id = "old", .realtime_url = std::move(rt)};
}

TEST(LinkCheck, GivesAFreshGrantForTheAccountsComputerAndOfficialAddress) {
    const char* same[] = {"https://rt.example", "HTTPS://RT.Example/", "https://rt.example:443"};
    for (const char* rt : same) {
        Account account;
        auto checked = check_connect_link(link_for("d1", rt), account.calls());
        ASSERT_TRUE(checked) << rt << ": " << checked.error().chain_text();
        EXPECT_NE(checked->session_id, "old");
        EXPECT_EQ(checked->realtime_url, "https://rt.example");
    }
}

TEST(LinkCheck, RefusalsInTheirOrder) {
    struct Case {
        std::function<void(Account&)> arrange;
        SessionGrant link;
        std::string error;
        int grants;
    } cases[] = {
        {[](Account& a) { a.token.reset(); }, link_for("d1", "https://rt.example"),
         "Sign in to Quillmarsh before opening a connect link", 0},
        {[](Account& a) { a.computers = std::unexpected(signal::api_error::SignInRequired{}); },
         link_for("d1", "https://rt.example"), "Sign in to Quillmarsh again", 0},
        {[](Account&) {}, link_for("d2", "https://rt.example"),
         "This connect link is for a computer that does not belong to your signed-in account", 0},
        {[](Account& a) { a.realtime_url = "not a url"; }, link_for("d1", "https://rt.example"),
         "Quillmarsh sent an invalid signaling address", 1},
        {[](Account&) {}, link_for("d1", "wss://rt.example"),
         "This connect link does not use Quillmarsh's official signaling address", 1},
        {[](Account&) {}, link_for("d1", "https://rt.example/x/"),
         "This connect link does not use Quillmarsh's official signaling address", 1},
        {[](Account&) {}, link_for("d1", "relative"),
         "This connect link does not use Quillmarsh's official signaling address", 1},
    };
    for (const auto& c : cases) {
        Account account;
        c.arrange(account);
        auto checked = check_connect_link(c.link, account.calls());
        ASSERT_FALSE(checked) << c.error;
        EXPECT_EQ(checked.error().chain_text(), c.error);
        EXPECT_EQ(account.grants, c.grants) << c.error;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::grant
