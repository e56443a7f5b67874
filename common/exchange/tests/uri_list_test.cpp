#include "quillmarsh/exchange/uri_list.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::exchange {
namespace {

TEST(UriList, EncodesPathsAsBytes) {
    EXPECT_EQ(encode_uri_list({"/home/u/a b.txt", "/tmp/na\xC3\xAFve%", "/srv/\xFF"}),
              "file:///home/u/a%20b.txt\r\nfile:///tmp/na%C3%AFve%25\r\nfile:///srv/%FF\r\n");
    EXPECT_EQ(encode_uri_list({}), "");
}

TEST(UriList, Decodes) {
    struct Case {
        std::string_view text;
        std::vector<std::string> paths;  // empty with `fails`
        bool fails = false;
    };
    const Case cases[] = {
        {"file:///home/u/a%20b.txt\r\nfile:///tmp/c\r\n", {"/home/u/a b.txt", "/tmp/c"}},
        {"# copied\nfile:///x\n\nfile://localhost/y", {"/x", "/y"}},
        {"file:/z", {"/z"}},
        {"file:///srv/%ff%FF", {"/srv/\xFF\xFF"}},
        {"/", {"/"}, false},
        {"", {}},
        {"http://example.com/a", {}, true},
        {"file://otherhost/a", {}, true},
        {"file:///a%2", {}, true},
        {"file:///a%zz", {}, true},
        {"file:///a%00b", {}, true},
        {"file:relative", {}, true},
    };
    for (const Case& c : cases) {
        const auto paths = decode_uri_list(c.text);
        if (c.fails || c.text == "/") {
            ASSERT_FALSE(paths) << c.text;
            EXPECT_EQ(paths.error().message(), "This file name is not supported.");
            continue;
        }
        ASSERT_TRUE(paths) << c.text;
        EXPECT_EQ(*paths, c.paths) << c.text;
    }
    const std::vector<std::string> round{"/a b/c%d", "/\xE2\x82\xAC", "/"};
    EXPECT_EQ(*decode_uri_list(encode_uri_list(round)), round);
}

}  // namespace
}  // namespace quillmarsh::exchange
