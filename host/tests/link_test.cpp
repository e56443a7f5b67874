#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "api_text.hpp"
#include "link_input.hpp"
#include "link_rules.hpp"
#include "link_url.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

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

}  // namespace
}  // namespace quillmarsh::host::link
