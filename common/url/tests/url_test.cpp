#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/url/url.hpp"

namespace quillmarsh::url {
namespace {

TEST(Url, SerialisesAsABrowserDoes) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"HTTPS://Example.COM", "https://example.com/"},
        {"https://example.com:443/a", "https://example.com/a"},
        {"http://example.com:80", "http://example.com/"},
        {"https://example.com:8443/x/../y/./z?q=1#f", "https://example.com:8443/y/z?q=1#f"},
        {"  https://example.com/a b\t\n ", "https://example.com/a%20b"},
        {"https://example.com/?it's", "https://example.com/?it%27s"},
        {"wss://[::1]:9000/realtime", "wss://[::1]:9000/realtime"},
        {"https:\\\\example.com\\a", "https://example.com/a"},
        {"https://user:pw@example.com/", "https://user:pw@example.com/"},
        {"quillmarsh://connect?device=a&x=1", "quillmarsh://connect?device=a&x=1"},
        {"quillmarsh://CONNECT/path", "quillmarsh://CONNECT/path"},
        {"quillmarsh://signed-in?code=1", "quillmarsh://signed-in?code=1"},
        {"mailto:Someone@Example.com", "mailto:Someone@Example.com"},
        {"Quillmarsh://connect?it's", "quillmarsh://connect?it's"},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.in);
        ASSERT_TRUE(parsed) << c.in << ": " << parsed.error().message();
        EXPECT_EQ(parsed->text(), c.out) << c.in;
    }
}

TEST(Url, RefusesWhatIsNoAbsoluteUrl) {
    struct Case {
        std::string in, error;
    } cases[] = {
        {"", "relative URL without a base"},
        {"/just/a/path", "relative URL without a base"},
        {"1http://x", "relative URL without a base"},
        {"https://", "empty host"},
        {"https://:443/", "empty host"},
        {"https://exa mple.com", "invalid domain character"},
        {"https://example.com:65536", "invalid port number"},
        {"https://example.com:12a", "invalid port number"},
        {"https://[::1", "invalid IPv6 address"},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.in);
        ASSERT_FALSE(parsed) << c.in;
        EXPECT_EQ(parsed.error().message(), c.error) << c.in;
    }
}

TEST(Url, TakesItsPartsApart) {
    auto u = parse("quillmarsh://connect/extra?a=1#frag").value();
    EXPECT_EQ(u.scheme, "quillmarsh");
    EXPECT_EQ(u.host, "connect");
    EXPECT_EQ(u.path, "/extra");
    EXPECT_EQ(u.query, "a=1");
    EXPECT_EQ(u.fragment, "frag");
    auto https = parse("https://example.com:8443").value();
    EXPECT_EQ(https.port, 8443);
}

TEST(Url, AppendsAndReadsFormEncodedPairs) {
    auto u = parse("https://example.com/app/sign-in").value();
    u.append_query_pair("state", "a b&c=d");
    u.append_query_pair("x", "é");
    EXPECT_EQ(u.text(), "https://example.com/app/sign-in?state=a+b%26c%3Dd&x=%C3%A9");

    const auto pairs = query_pairs("a=1&&b&c=x=y&d=%zz+%41");
    ASSERT_EQ(pairs.size(), 4u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", ""}));
    EXPECT_EQ(pairs[2], (std::pair<std::string, std::string>{"c", "x=y"}));
    EXPECT_EQ(pairs[3], (std::pair<std::string, std::string>{"d", "%zz A"}));
}

}  // namespace
}  // namespace quillmarsh::url
