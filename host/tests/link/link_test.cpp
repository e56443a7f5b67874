#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "link/api_text.hpp"
#include "link/link.hpp"
#include "link/link_attempt.hpp"
#include "link/link_command.hpp"
#include "link/link_input.hpp"
#include "link/link_rules.hpp"
#include "link/link_url.hpp"
#include "startup/output.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host::link {
namespace {

const std::string kToken(43, 'A');
const std::string kState = "s" + std::string(41, 'B') + "_";
const std::string kCode = std::string(kLinkCodePrefix) + kToken;

std::string link(const std::string& rest) { return "quillmarsh-host://link" + rest; }

TEST(LinkUrl, AcceptsOnlyAWellFormedLink) {
    const std::string query = "?code=" + kCode + "&state=" + kState;
    struct Case {
        std::string input;
        bool accepted;
    };
    const Case cases[] = {
        {link(query), true},
        {link("/" + query), true},
        {"quillmarsh-host://LINK" + query, true},
        {"QUILLMARSH-HOST://link" + query, true},
        {"  \"" + link(query) + "\"\r", true},
        {link("?state=" + kState + "&code=" + kCode), true},
        {"", false},
        {"https://link" + query, false},
        {"quillmarsh-host://other" + query, false},
        {link("/path" + query), false},
        {"quillmarsh-host://user@link" + query, false},
        {"quillmarsh-host://link:80" + query, false},
        {link(query + "#frag"), false},
        {link(query + "&extra=1"), false},
        {link(query + "&code=" + kCode), false},
        {link("?code=" + kCode), false},
        {link("?code=" + std::string(kLinkCodePrefix) + std::string(42, 'A') + "&state=" + kState), false},
        {link("?code=" + std::string("xxlink_") + kToken + "&state=" + kState), false},
        {link("?code=" + kCode + "&state=" + std::string(42, 'B') + "%21"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_link_url(c.input).has_value(), c.accepted) << c.input;

    auto parsed = parse_link_url(link(query));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->code, kCode);
    EXPECT_EQ(parsed->state, kState);
}

TEST(LinkUrl, PageUrlIsNormalisedWithTheQueryInOrder) {
    struct Case {
        const char* base;
        const char* expected_prefix;
    };
    for (const auto& c : {Case{"https://api.quillmarsh.test", "https://api.quillmarsh.test/app/link?"},
                          Case{"https://API.Quillmarsh.TEST//", "https://api.quillmarsh.test/app/link?"},
                          Case{"HTTPS://example.test:443/base/", "https://example.test/base/app/link?"},
                          Case{"https://127.0.0.1:8443", "https://127.0.0.1:8443/app/link?"}}) {
        auto url = link_page_url(c.base, "CH", "ST", "My PC");
        ASSERT_TRUE(url) << c.base;
        EXPECT_EQ(*url, std::string(c.expected_prefix) + "challenge=CH&state=ST&name=My+PC&platform=windows");
    }
    // Form encoding writes its hex digits in upper case.
    auto encoded = link_page_url("https://api.quillmarsh.test", "CH", "ST", "\xC3\xA9&=/~");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(*encoded, "https://api.quillmarsh.test/app/link?challenge=CH&state=ST&name=%C3%A9%26%3D%2F%7E&platform=windows");
    auto bad = link_page_url("not a url", "CH", "ST", "x");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "the backend address is not a valid URL");
}

TEST(LinkTokens, AreWellFormedAndTheChallengeIsS256) {
    std::string token = make_link_token();
    EXPECT_TRUE(is_link_verifier(token));
    EXPECT_NE(token, make_link_token());
    EXPECT_FALSE(is_link_verifier(token.substr(1)));
    EXPECT_FALSE(is_link_verifier(token.substr(1) + "="));
    // RFC 7636, appendix B.
    EXPECT_EQ(link_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(InputLine, ReadsOneLineWithinTheLimit) {
    quillmarsh::testing::TempDir dir;
    struct Case {
        std::string bytes;
        std::string line;
    };
    const Case cases[] = {
        {"abc\r\nrest", "abc\r"},
        {"no line feed", "no line feed"},
        {std::string(4096, 'x') + "\n", std::string(4096, 'x')},
        {std::string(4097, 'x'), ""},
        {std::string(5000, 'x') + "\n", ""},
        {"\xC3\x28\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto path = dir / "input";
        int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_RDWR, 0600);
        ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        ::lseek(fd, 0, SEEK_SET);
        EXPECT_EQ(read_input_line(fd), c.line) << c.bytes.substr(0, 20);
        ::close(fd);
    }
}

TEST(ApiText, TrimsUnicodeWhiteSpaceAndCutsByCharacters) {
    EXPECT_EQ(api::trim_white_space("\u2028 a b\t\u00A0"), "a b");
    EXPECT_TRUE(api::is_blank(" \u3000\n"));
    EXPECT_FALSE(api::is_blank(" x "));
    EXPECT_EQ(api::first_characters("\u00E9\u00E9\u00E9", 2), "\u00E9\u00E9");
    EXPECT_EQ(api::first_characters("abc", 60), "abc");
}

TEST(LinkRules, DeviceNameComesFromTheOptionTheComputerOrTheDefault) {
    struct Case {
        std::optional<std::string_view> name;
        std::optional<std::string_view> computer;
        std::string expected;
    };
    const std::string seventy(70, 'n');
    std::string sixty_wide;
    for (int i = 0; i < 60; ++i) sixty_wide += "\u00E9";
    const Case cases[] = {
        {"  Studio PC \t", "HOST", "Studio PC"},
        {"   ", " HOST-7 ", " HOST-7 "},
        {std::nullopt, "\xFF\xFE", "Windows PC"},
        {std::nullopt, "  ", "Windows PC"},
        {std::nullopt, std::nullopt, "Windows PC"},
        {seventy, std::nullopt, std::string(60, 'n')},
        {sixty_wide, std::nullopt, sixty_wide},
    };
    for (const auto& c : cases) EXPECT_EQ(link_device_name(c.name, c.computer), c.expected);
}

TEST(LinkRules, AttemptExpiresOnlyAfterTenMinutes) {
    const std::uint64_t started = 1'700'000'000'000;
    EXPECT_FALSE(link_attempt_expired(started + 600000, started));
    EXPECT_TRUE(link_attempt_expired(started + 600001, started));
    EXPECT_FALSE(link_attempt_expired(started - 5000, started));
    EXPECT_FALSE(link_attempt_expired(0, started));
}

TEST(LinkRules, ApiBaseComesFromTheAttemptsPageUrl) {
    EXPECT_EQ(api_base_of_page_url("https://b.test:8443/app/link?challenge=x"), "https://b.test:8443");
    EXPECT_EQ(api_base_of_page_url("http://b.test/base/app/link"), "http://b.test/base");
    EXPECT_EQ(api_base_of_page_url("ftp://b.test/app/link?x"), std::nullopt);
    EXPECT_EQ(api_base_of_page_url("https://b.test/app/links?x"), std::nullopt);
}

constexpr std::uint64_t kStart = 1'800'000'000'000;

class LinkTest : public testing::AccountTest {
protected:
    std::uint64_t now = kStart;
    UnixClock clock = [this] { return now; };
    testing::ScopedEnv computer{"COMPUTERNAME", "STUDIO-7"};

    Waiting begin(std::optional<std::string> name = std::nullopt) {
        auto url = begin_link(config.api_base, std::move(name), clock);
        EXPECT_TRUE(url) << url.error().chain_text();
        return std::get<Waiting>(read_link_attempt(folder.path()).value());
    }
    // The address the backend's page hands the browser once the account has signed in.
    std::string browser_link(const Waiting& waiting) {
        std::string code = backend->state().approve_link(link_challenge(waiting.verifier), std::nullopt);
        return "quillmarsh-host://link?code=" + code + "&state=" + waiting.state;
    }
    LinkOutcome finish(std::string line) { return run(finish_link(config, std::move(line), environment(), clock)); }
};

TEST_F(LinkTest, BeginRecordsTheAttemptAndGivesThePage) {
    Waiting waiting = begin("  Studio PC ");
    EXPECT_TRUE(is_link_verifier(waiting.state));
    EXPECT_TRUE(is_link_verifier(waiting.verifier));
    EXPECT_NE(waiting.state, waiting.verifier);
    EXPECT_EQ(waiting.started_at_ms, kStart);
    EXPECT_EQ(waiting.url, fmt::format("{}/app/link?challenge={}&state={}&name=Studio+PC&platform=windows",
                                       backend->origin(), link_challenge(waiting.verifier), waiting.state));
    EXPECT_EQ(file("link.json"), json::to_json(Attempt(waiting)));
    EXPECT_TRUE(begin().url.find("&name=STUDIO-7&") != std::string::npos);
}

TEST_F(LinkTest, FinishStoresAPairingThatAwaitsConfirmation) {
    Waiting waiting = begin();
    auto outcome = finish("  \"" + browser_link(waiting) + "\" \r");
    ASSERT_TRUE(std::holds_alternative<Linked>(outcome));
    EXPECT_EQ(std::get<Linked>(outcome).account_email, "owner@quillmarsh.test");
    EXPECT_EQ(file("link.json"), std::nullopt);

    auto saved = json::read<config::Config>(file("config.json").value());
    ASSERT_TRUE(saved && saved->pairing);
    EXPECT_TRUE(saved->link_confirmation_pending);
    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].body.find(fmt::format(R"("verifier":"{}","agentVersion":"0.1.87-windows","resolution":"1920x1080","platform":"windows"}})",
                                                  waiting.verifier)) != std::string::npos) << requests[0].body;

    EXPECT_EQ(confirm_link(config, "other").error().message(), "the linked computer changed");
    ASSERT_TRUE(confirm_link(config, saved->pairing->device_id + "\r"));
    EXPECT_FALSE(json::read<config::Config>(file("config.json").value())->link_confirmation_pending);
    EXPECT_EQ(confirm_link(config, saved->pairing->device_id).error().message(), "no link is awaiting confirmation");
}

TEST_F(LinkTest, FinishUsesTheBackendThatThePageCameFrom) {
    Waiting waiting = begin();
    config.api_base = testing::closed_origin();
    ASSERT_TRUE(std::holds_alternative<Linked>(finish(browser_link(waiting))));
    EXPECT_EQ(json::read<config::Config>(file("config.json").value())->api_base, backend->origin());
}

TEST_F(LinkTest, AnAttemptExpiresAfterTenMinutes) {
    Waiting waiting = begin();
    now = kStart + 600000;
    EXPECT_TRUE(std::holds_alternative<Linked>(finish(browser_link(waiting))));

    now = kStart;
    waiting = begin();
    now = kStart + 600001;
    auto outcome = finish(browser_link(waiting));
    ASSERT_TRUE(std::holds_alternative<api::PairError>(outcome));
    EXPECT_EQ(std::get<api::PairError>(outcome), expired_here_error());
    auto failed = std::get<Failed>(read_link_attempt(folder.path()).value());
    EXPECT_EQ(failed.reason, "expired-here");
    EXPECT_EQ(failed.failed_at_ms, now);
}

TEST_F(LinkTest, LinksThisComputerDidNotStartAreIgnored) {
    Waiting first = begin();
    Waiting second = begin();
    std::string stale = browser_link(first);
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(std::holds_alternative<Ignored>(finish(stale)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ignored a link this computer did not start\n");
    EXPECT_EQ(file("link.json"), json::to_json(Attempt(second)));

    const std::string failed = R"({"failedAtMs":1,"reason":"server","error":"E"})";
    write("link.json", failed);
    EXPECT_TRUE(std::holds_alternative<Ignored>(finish(browser_link(second))));
    EXPECT_EQ(file("link.json"), failed);
    std::filesystem::remove(folder / "link.json");
    EXPECT_TRUE(std::holds_alternative<Ignored>(finish(browser_link(second))));

    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(std::holds_alternative<Ignored>(finish("https://link?code=x")));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "ignored something that is not a Quillmarsh link\n");
    EXPECT_TRUE(backend->requests().empty());
}

TEST_F(LinkTest, ABackendRefusalIsRecordedOverTheSameAttempt) {
    Waiting waiting = begin();
    std::string link = browser_link(waiting);
    Waiting tampered = waiting;
    tampered.verifier = make_link_token();
    ASSERT_TRUE(write_link_attempt(folder.path(), tampered));
    auto outcome = finish(link);
    ASSERT_TRUE(std::holds_alternative<api::PairError>(outcome));
    EXPECT_EQ(std::get<api::PairError>(outcome).reason, "verifier-mismatch");
    auto failed = std::get<Failed>(read_link_attempt(folder.path()).value());
    EXPECT_EQ(failed.reason, "verifier-mismatch");
    EXPECT_EQ(file("config.json"), std::nullopt);
    EXPECT_EQ(link_finish_json(outcome), output::json_failure("verifier-mismatch", failed.error));
}

TEST_F(LinkTest, AnAnswerWithoutEmailRemovesTheAccountFile) {
    write("account.json", R"({"deviceId":"old","email":"old@quillmarsh.test","updatedAtMs":1})");
    backend->state().set_account_email(std::nullopt);
    auto outcome = finish(browser_link(begin()));
    ASSERT_TRUE(std::holds_alternative<Linked>(outcome));
    EXPECT_EQ(file("account.json"), std::nullopt);
    EXPECT_EQ(json::to_sorted_text(link_finish_json(outcome)),
              fmt::format(R"({{"accountEmail":null,"deviceName":"{}","ok":true}})", std::get<Linked>(outcome).device_name));
    // Without the account's e-mail the app cannot show whom it linked to.
    EXPECT_EQ(confirm_link(config, config.pairing->device_id).error().message(), "the linked account's email is unavailable");
}

TEST_F(LinkTest, ConfirmChecksInOrderAndCancelAlwaysSucceeds) {
    EXPECT_EQ(confirm_link(config, "x").error().message(), "no link is awaiting confirmation");
    config.link_confirmation_pending = true;
    EXPECT_EQ(confirm_link(config, "x").error().message(), "no linked computer");
    EXPECT_TRUE(cancel_link());
    begin();
    EXPECT_TRUE(cancel_link());
    EXPECT_EQ(file("link.json"), std::nullopt);
}

TEST_F(LinkTest, StatusShowsTheAttemptsState) {
    EXPECT_EQ(link_state_json(folder.path(), kStart), json::Value(nullptr));
    Waiting waiting = begin();
    EXPECT_EQ(json::to_sorted_text(link_state_json(folder.path(), kStart + 600000)),
              fmt::format(R"({{"startedAtMs":{},"state":"waiting","url":"{}"}})", kStart, waiting.url));
    EXPECT_EQ(json::to_sorted_text(link_state_json(folder.path(), kStart - 1)).find("waiting") != std::string::npos, true);
    EXPECT_EQ(json::to_sorted_text(link_state_json(folder.path(), kStart + 600001)), R"({"state":"expired"})");
    write("link.json", R"({"failedAtMs":1,"reason":"server","error":"E","extra":true})");
    EXPECT_EQ(json::to_sorted_text(link_state_json(folder.path(), kStart)), R"({"error":"E","reason":"server","state":"failed"})");
    write("link.json", R"({"state":"s"})");
    EXPECT_EQ(link_state_json(folder.path(), kStart), json::Value(nullptr));
}

// The steps as the app drives them: separate processes, the address on standard input.
TEST_F(LinkTest, LinkStepsAsCommands) {
    auto begun = host({"link", "begin", "--json", "--name", "Den"});
    ASSERT_EQ(begun.exit_code, 0) << begun.err;
    Waiting waiting = std::get<Waiting>(read_link_attempt(folder.path()).value());
    EXPECT_EQ(begun.out, fmt::format(R"({{"ok":true,"url":"{}"}})" "\n", waiting.url));

    auto ignored = host({"link", "finish"}, "quillmarsh-host://elsewhere\n");
    EXPECT_EQ(ignored.exit_code, 2);
    EXPECT_EQ(ignored.out, "");
    EXPECT_EQ(ignored.err, "ignored something that is not a Quillmarsh link\n");

    auto finished = host({"link", "finish"}, browser_link(waiting) + "\n");
    EXPECT_EQ(finished.exit_code, 0) << finished.err;
    auto saved = json::read<config::Config>(file("config.json").value());
    ASSERT_TRUE(saved && saved->pairing);
    EXPECT_EQ(finished.out, fmt::format("Linked \"{}\" to owner@quillmarsh.test.\n", saved->pairing->device_name));

    auto confirmed = host({"link", "confirm", "--json"}, saved->pairing->device_id + "\r\n");
    EXPECT_EQ(confirmed.exit_code, 0) << confirmed.err;
    EXPECT_EQ(confirmed.out, "{\"ok\":true}\n");
    auto again = host({"link", "confirm"}, saved->pairing->device_id + "\n");
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(again.err, "Error: no link is awaiting confirmation\n");

    auto cancelled = host({"link", "cancel"});
    EXPECT_EQ(cancelled.out, "Linking cancelled.\n");
}

TEST(LinkCommand, FinishOutcomesChooseTheTextAndExitCode) {
    EXPECT_EQ(linked_text(Linked{"Den", "a@quillmarsh.test"}), "Linked \"Den\" to a@quillmarsh.test.");
    EXPECT_EQ(linked_text(Linked{"Den", std::nullopt}), "Linked \"Den\" to your Quillmarsh account.");
    EXPECT_EQ(finish_exit_code(Linked{}), 0);
    EXPECT_EQ(finish_exit_code(Ignored{}), 2);
    EXPECT_EQ(finish_exit_code(api::server_pair_error()), 1);
    EXPECT_EQ(json::to_sorted_text(link_finish_json(Ignored{})), R"({"ignored":true,"ok":true})");
    EXPECT_EQ(json::to_sorted_text(link_begin_json(Result<std::string>(fail("x")))),
              R"({"error":"Could not start linking. Please try again.","ok":false,"reason":"begin"})");
}

}  // namespace
}  // namespace quillmarsh::host::link
