#include <gtest/gtest.h>

#include "config/config_store.hpp"
#include "link/pairing.hpp"
#include "link/pairing_code.hpp"
#include "quillmarsh/json/json.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host::pairing {
namespace {

using local_backend::Fault;
using namespace std::chrono_literals;

TEST(PairingCode, IsTrimmedUpperCasedAndSixAsciiLettersOrDigits) {
    struct Case {
        const char* typed;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"abc123", "ABC123"},
        {"  AbC123\r\n", "ABC123"},
        {"\u00A0\u3000k7p2qx\u2003", "K7P2QX"},
        {"tra\u00DFe", "TRASSE"},  // sharp s counts as the two letters of its upper case
        {"ab\u00DF12", "ABSS12"},
        {"\uFB03x12", "FFIX12"},
        {"\u0131ab123", "IAB123"},
        {"abc12", std::nullopt},
        {"abc1234", std::nullopt},
        {"abc-12", std::nullopt},
        {"abc 12", std::nullopt},
        {"abc\u00E912", std::nullopt},  // an accented letter stays outside A-Z
        {"ab\u00DF123", std::nullopt},  // seven after the conversion
        {"\uFF21BC123", std::nullopt},  // fullwidth A
        {"", std::nullopt},
        {"\xFF" "abcde", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_pairing_code(c.typed), c.code) << c.typed;
}

class PairWithCode : public testing::AccountTest {
protected:
    PairOutcome pair(std::string code, std::chrono::milliseconds limit = 3000ms) {
        return run(pair_with_code(config, std::move(code), environment(limit)));
    }
};

TEST_F(PairWithCode, StoresTheAcceptedPairingAndAccount) {
    config.link_confirmation_pending = true;
    std::string code = backend->state().issue_pairing_code({"someone@quillmarsh.test", "Studio"});
    std::string typed = "  " + code + "\n";
    for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    auto outcome = pair(typed);
    ASSERT_TRUE(outcome) << outcome.error().error;
    EXPECT_EQ(outcome->device_name, "Studio");
    EXPECT_EQ(outcome->account_email, "someone@quillmarsh.test");

    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, fmt::format(R"({{"code":"{}","agentVersion":"0.1.87-windows","resolution":"1920x1080","platform":"windows"}})", code));
    EXPECT_EQ(requests[0].bearer_token(), std::nullopt);

    auto saved = json::read<config::Config>(file("config.json").value());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->pairing, records::pairing_from(*outcome));
    EXPECT_FALSE(saved->link_confirmation_pending);
    EXPECT_EQ(saved->api_base, backend->origin());
    ASSERT_TRUE(saved->pairing->realtime);
    EXPECT_EQ(saved->pairing->realtime->anon_key, "local-anon-key");
    EXPECT_EQ(*saved, config);
    EXPECT_TRUE(file("account.json")->starts_with(
        fmt::format(R"({{"deviceId":"{}","email":"someone@quillmarsh.test","updatedAtMs":)", outcome->device_id)));
}

TEST_F(PairWithCode, BlankEmailRemovesTheOldAccountAndMissingRealtimeIsStoredAsNull) {
    write("account.json", R"({"deviceId":"old","email":"old@quillmarsh.test","updatedAtMs":1})");
    backend->state().set_account_email("   ");
    backend->state().set_realtime(std::nullopt);
    auto outcome = pair(backend->state().issue_pairing_code());
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->account_email, std::nullopt);
    EXPECT_EQ(file("account.json"), std::nullopt);
    EXPECT_NE(file("config.json")->find("\"realtime\": null"), std::string::npos);
}

TEST_F(PairWithCode, AnAccountFileThatCannotBeWrittenOnlyWarns) {
    std::filesystem::create_directory(folder / "account.json");
    ::testing::internal::CaptureStderr();
    auto outcome = pair(backend->state().issue_pairing_code());
    std::string err = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(err.starts_with("the account's email was not saved: ")) << err;
    EXPECT_TRUE(file("config.json"));
}

TEST_F(PairWithCode, AConfigurationThatCannotBeWrittenIsASaveFailure) {
    std::filesystem::create_directory(folder / "config.json");
    write("account.json", "kept");
    auto outcome = pair(backend->state().issue_pairing_code());
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().reason, "save");
    EXPECT_TRUE(outcome.error().error.starts_with("Could not save the link on this computer: could not write "))
        << outcome.error().error;
    EXPECT_TRUE(outcome.error().error.ends_with("."));
    EXPECT_EQ(file("account.json"), "kept");
}

// Every way the exchange can fail, and that nothing of the host's state changes then.
TEST_F(PairWithCode, FailuresAreClassifiedAndChangeNothing) {
    const std::string valid_answer_without_token =
        R"({"deviceId":"d","deviceName":"n","signalingChannel":"c"})";
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        std::string reason;
        std::optional<std::string> base;
    };
    const Case cases[] = {
        {"network down", std::nullopt, "network", testing::closed_origin()},
        {"not an absolute address", std::nullopt, "network", "127.0.0.1/x"},
        {"unavailable", Fault::status_with(503), "server", std::nullopt},
        {"error with a body", Fault::status_with(500, R"({"reason":"oops","error":"Broken."})"), "server", std::nullopt},
        {"not found whatever its body", Fault::status_with(404, R"({"reason":"x","error":"Y."})"), "unknown-code", std::nullopt},
        {"forbidden", Fault::status_with(403), "server", std::nullopt},
        {"conflict", Fault::status_with(409, R"({"reason":"taken","error":"Taken."})"), "server", std::nullopt},
        {"redirect", Fault::status_with(302), "server", std::nullopt},
        {"not JSON", Fault::bad_body(), "server", std::nullopt},
        {"no agent token", Fault::status_with(200, valid_answer_without_token), "server", std::nullopt},
        {"realtime without key",
         Fault::status_with(200, R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c","realtime":{"url":"u"}})"),
         "server", std::nullopt},
        {"member twice",
         Fault::status_with(200, R"({"deviceId":"d","deviceId":"e","deviceName":"n","agentToken":"t","signalingChannel":"c"})"),
         "server", std::nullopt},
        {"dropped connection", Fault::close(), "network", std::nullopt},
        {"stall past the limit", Fault::stall(), "network", std::nullopt},
    };
    write("account.json", "before");
    const config::Config before = config;
    for (const auto& c : cases) {
        if (c.fault) backend->faults().set("/api/agent/pair", *c.fault);
        config.api_base = c.base.value_or(backend->origin());
        auto outcome = pair("ABC123", 400ms);
        ASSERT_FALSE(outcome) << c.name;
        EXPECT_EQ(outcome.error().reason, c.reason) << c.name;
        config.api_base = before.api_base;
        EXPECT_EQ(config, before) << c.name;
        EXPECT_EQ(file("config.json"), std::nullopt) << c.name;
        EXPECT_EQ(file("account.json"), "before") << c.name;
    }
    backend->faults().clear_all();
    EXPECT_EQ(pair("ABC123").error().reason, "unknown-code");  // the backend does not know this code
}

TEST_F(PairWithCode, AnInvalidCodeSendsNothing) {
    for (const char* typed : {"abc12", "ab-123", "abc\u00E912", ""}) {
        auto outcome = pair(typed);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), invalid_code_error());
    }
    EXPECT_TRUE(backend->requests().empty());
}

TEST_F(PairWithCode, FailureSentencesAreTheStandardOnes) {
    backend->faults().set("/api/agent/pair", Fault::status_with(500));
    EXPECT_EQ(pair("ABC123").error().error, "Could not link this computer right now. Please try again in a moment.");
    config.api_base = testing::closed_origin();
    EXPECT_EQ(pair("ABC123").error().error,
              "Quillmarsh could not be reached. Check your internet connection and try again.");
}

// The whole program: what the apps that drive the host see.
TEST_F(PairWithCode, PairCommandPrintsOneJsonLineAndSavesTheConfiguration) {
    std::string code = backend->state().issue_pairing_code({"someone@quillmarsh.test", "Studio"});
    auto result = host({"pair", code, "--json"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"accountEmail\":\"someone@quillmarsh.test\",\"deviceName\":\"Studio\",\"ok\":true}\n");

    auto saved = json::read<config::Config>(file("config.json").value());
    ASSERT_TRUE(saved && saved->pairing) << file("config.json").value_or("");
    auto devices = backend->state().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(saved->pairing->device_id, devices[0].id);
    EXPECT_EQ(saved->pairing->agent_token, devices[0].agent_token);
    EXPECT_EQ(saved->api_base, backend->origin());

    auto again = host({"pair", code, "--json"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.out, "{\"error\":\"This code is unknown or was already used. Create a new one with Add computer in your "
                         "dashboard.\",\"ok\":false,\"reason\":\"unknown-code\"}\n");
    EXPECT_EQ(json::read<config::Config>(file("config.json").value())->pairing, saved->pairing);
}

TEST_F(PairWithCode, PairCommandInTextModeTellsWhatToDoNext) {
    backend->state().set_realtime(std::nullopt);
    std::string code = backend->state().issue_pairing_code({std::nullopt, "Studio"});
    auto result = host({"pair", code});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    auto devices = backend->state().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(result.out, fmt::format("Paired as \"Studio\" ({})\n"
                                      "Note: the server runs without Supabase; streaming needs a configured deployment.\n"
                                      "Saved to {}\n"
                                      "Start streaming with: quillmarsh-host run\n",
                                      devices[0].id, (folder / "config.json").string()));

    auto bad = host({"pair", "ab-123"});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "Error: Enter the six-character code from Add computer in your dashboard.\n");
}

}  // namespace
}  // namespace quillmarsh::host::pairing
