#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/common/random_token.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "quillmarsh/url/url.hpp"
#include "signal/sign_in.hpp"
#include "signal/token_store.hpp"

namespace quillmarsh::viewer::signal {
namespace {

constexpr std::uint64_t kStart = 1'800'000'000;
const std::string kCode = "code_0123456789abcdef";

// Every test has its own data folders and clock; the exchange is recorded and answered from a script.
class SignIn : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", dir.path().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        calls.now_seconds = [this] { return now; };
        calls.post_json = [this](std::string_view path, std::optional<std::string_view> token, const json::Value& body) {
            std::string text;
            json::Writer writer(text);
            writer.value(body);
            posted.push_back(std::string(path) + (token ? " " + std::string(*token) : "") + " " + text);
            return answer;
        };
    }

    std::string link_for(const std::string& state, const std::string& code = kCode) {
        return "quillmarsh://signed-in?code=" + code + "&state=" + state;
    }
    // Begins a sign-in and gives its state.
    std::string begin() {
        auto address = begin_sign_in("Den PC", calls).value();
        return load_sign_in_file(calls).value().state;
    }

    testing::TempDir dir;
    std::uint64_t now = kStart;
    ApiResult<json::Value> answer = json::Value(json::Object{{"token", "qmapp_token1"}, {"email", "a@b.c"}});
    std::vector<std::string> posted;
    SignInCalls calls;
};

TEST_F(SignIn, BeginsWithAnOwnerOnlyRecordAndThePagesAddress) {
    ::setenv("COMPUTERNAME", "Den PC é", 1);
    const std::string address = begin_sign_in(device_name(), calls).value();
    ::unsetenv("COMPUTERNAME");
    const auto path = sign_in_file_path().value();
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const Pending pending = load_sign_in_file(calls).value();
    EXPECT_EQ(pending.state.size(), 32u);
    EXPECT_EQ(pending.verifier.size(), 43u);
    EXPECT_EQ(pending.at, kStart);
    EXPECT_EQ(read_file(path).value(),
              R"({"state":")" + pending.state + R"(","verifier":")" + pending.verifier + R"(","at":1800000000})");
    const auto page = url::parse(address).value();
    EXPECT_EQ(page.path, "/app/sign-in");
    const auto pairs = url::query_pairs(*page.query);
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"challenge", sign_in_challenge(pending.verifier)}));
    EXPECT_EQ(pairs[1].second, pending.state);
    EXPECT_EQ(pairs[2].second, "Den PC é");
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"platform", "windows"}));
    EXPECT_NE(address.find("name=Den+PC+%C3%A9&"), std::string::npos);
}

TEST(SignInValues, ChallengeDeviceNameAndRecordReading) {
    // RFC 7636's example verifier and challenge.
    EXPECT_EQ(sign_in_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(random_token(24).size(), 32u);
    for (const char* blank : {"", "   "}) {
        ::setenv("COMPUTERNAME", blank, 1);
        EXPECT_EQ(device_name(), "Windows PC");
    }
    ::setenv("COMPUTERNAME", "\xC3(", 1);
    EXPECT_EQ(device_name(), "Windows PC");
    ::unsetenv("COMPUTERNAME");
    EXPECT_EQ(device_name(), "Windows PC");

    const Pending expected{"s", "v", 7};
    EXPECT_EQ(read_pending(R"( {"at":7, "x":[1], "verifier":"v","state":"s"} )"), expected);
    EXPECT_EQ(read_pending(R"(["s","v",7])"), expected);
    for (const char* refused : {R"({"state":"s","verifier":"v"})", R"({"state":"s","state":"s","verifier":"v","at":7})",
                                R"({"state":1,"verifier":"v","at":7})", R"({"state":"s","verifier":"v","at":-5})",
                                R"({"state":"s","verifier":"v","at":1.5})", R"({"state":"s","verifier":"v","at":1e3})",
                                "\xEF\xBB\xBF{\"state\":\"s\",\"verifier\":\"v\",\"at\":7}", R"({"state":"s","verifier":"v","at":7} x)"}) {
        EXPECT_EQ(read_pending(refused), std::nullopt) << refused;
    }
}

TEST_F(SignIn, FinishesOnceStoresTheTokenAndRemovesThePending) {
    const std::string state = begin();
    EXPECT_EQ(finish_sign_in(link_for(state), calls).value(), "a@b.c");
    EXPECT_EQ(load_sign_in_token(), "qmapp_token1");
    EXPECT_FALSE(std::filesystem::exists(sign_in_file_path().value()));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_TRUE(posted[0].starts_with("/api/app/token {\"code\":\"" + kCode + "\",\"verifier\":\"")) << posted[0];
    EXPECT_EQ(finish_sign_in(link_for(state), calls).error().chain_text(),
              "this sign-in was not started in this app, or it took longer than ten minutes. Choose Sign in in Quillmarsh again");
    forget_sign_in_token();
}

TEST_F(SignIn, ChecksTheLinkInOrderAndStoresNothingOnFailure) {
    const std::string state = begin();
    const std::string good_state = "&state=" + state;
    const std::string stale = "this sign-in was not started in this app, or it took longer than ten minutes. Choose Sign in in Quillmarsh again";
    struct Case {
        std::string link;
        std::string error;
    } cases[] = {
        {"not a link", "invalid link"},
        {"quillmarsh://signed-inx?code=" + kCode + good_state, "not a sign-in link"},
        {"quillmarsh://SIGNED-IN?code=" + kCode + good_state, "not a sign-in link"},
        {"https://signed-in?code=" + kCode + good_state, "not a sign-in link"},
        {"quillmarsh://signed-in", "the sign-in link has no valid `code`"},
        {"quillmarsh://signed-in?code=" + std::string(15, 'a') + good_state, "the sign-in link has no valid `code`"},
        {"quillmarsh://signed-in?code=" + std::string(129, 'a') + good_state, "the sign-in link has no valid `code`"},
        {"quillmarsh://signed-in?code=abcdefgh%2Fijklmnop" + good_state, "the sign-in link has no valid `code`"},
        {"quillmarsh://signed-in?code=bad.code.value.xx&code=" + kCode + good_state, "the sign-in link has no valid `code`"},
        {"quillmarsh://signed-in?code=" + kCode, "the sign-in link has no valid `state`"},
        {link_for(std::string(32, 'x')), "this sign-in belongs to another attempt. Choose Sign in in Quillmarsh again"},
    };
    for (const auto& c : cases) {
        auto finished = finish_sign_in(c.link, calls);
        ASSERT_FALSE(finished) << c.link;
        EXPECT_TRUE(finished.error().chain_text().starts_with(c.error)) << c.link << ": " << finished.error().chain_text();
    }
    EXPECT_TRUE(posted.empty());

    struct Answered {
        ApiResult<json::Value> answer;
        std::string error;
    } answers[] = {
        {std::unexpected(api_error::SignInRequired{}), "Sign in to Quillmarsh again"},
        {std::unexpected(api_error::Network{}), "Could not reach Quillmarsh. Check your internet connection"},
        {json::Value(json::Object{{"token", "nope_token"}}), "the website did not send a sign-in"},
        {json::Value(json::Object{{"token", "qmapp"}}), "the website did not send a sign-in"},
        {json::Value(json::Object{{"token", "qma_token"}}), "the website did not send a sign-in"},
        {json::Value(), "the website did not send a sign-in"},
        {json::Value(json::Object{{"token", "qmapp_" + std::string(1275, 't')}}), "could not save the sign-in in the system's credential store"},
    };
    for (auto& a : answers) {
        answer = std::move(a.answer);
        auto finished = finish_sign_in("QUILLMARSH://signed-in/path?code=" + kCode + good_state + "#f", calls);
        ASSERT_FALSE(finished) << a.error;
        EXPECT_TRUE(finished.error().chain_text().starts_with(a.error)) << finished.error().chain_text();
        EXPECT_EQ(load_sign_in_token(), std::nullopt);
        EXPECT_TRUE(load_sign_in_file(calls)) << "the same link may be tried again";
    }
    answer = json::Value(json::Object{{"token", "qmapp_" + std::string(1274, 't')}});
    EXPECT_EQ(finish_sign_in(link_for(state), calls).value(), "");
    forget_sign_in_token();
}

TEST_F(SignIn, APendingSignInLastsTenMinutesAndStaysOnDisk) {
    const std::string state = begin();
    now = kStart + 601;
    EXPECT_FALSE(finish_sign_in(link_for(state), calls));
    EXPECT_TRUE(std::filesystem::exists(sign_in_file_path().value()));
    now = kStart + 600;
    EXPECT_TRUE(finish_sign_in(link_for(state), calls));
    forget_sign_in_token();
}

TEST_F(SignIn, ALaterBeginReplacesTheEarlierAndClearingIgnoresAMissingFile) {
    const std::string first = begin();
    const std::string second = begin();
    EXPECT_NE(first, second);
    EXPECT_EQ(finish_sign_in(link_for(first), calls).error().chain_text(),
              "this sign-in belongs to another attempt. Choose Sign in in Quillmarsh again");
    clear_pending_sign_in();
    clear_pending_sign_in();
    EXPECT_EQ(load_sign_in_file(calls), std::nullopt);
}

TEST_F(SignIn, SignOutForgetsTheTokenWhateverTheBackendSays) {
    sign_out(calls);
    EXPECT_TRUE(posted.empty());
    ASSERT_TRUE(store_sign_in_token("qmapp_secret"));
    answer = std::unexpected(api_error::Network{});
    sign_out(calls);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0], "/api/app/sign-out qmapp_secret {}");
    EXPECT_EQ(load_sign_in_token(), std::nullopt);
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
