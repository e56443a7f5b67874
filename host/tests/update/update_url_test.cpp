#include <gtest/gtest.h>

#include "quillmarsh/common/log.hpp"
#include "support/scoped_env.hpp"
#include "update/update_url.hpp"

namespace quillmarsh::host::update {
namespace {

TEST(UpdateUrls, AllowedAddresses) {
    struct Case {
        const char* url;
        bool plain_http;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/a", false, true},
        {"http://example.com/a", true, false},
        {"http://127.0.0.1:8080/", true, true},
        {"http://127.200.3.4/", true, true},
        {"http://127.0.0.1/", false, false},
        {"http://[::1]:9/", true, true},
        {"http://LOCALHOST/", true, true},
        {"http://localhost./", true, false},
        {"http://192.168.1.10/", true, false},
        {"http://[::ffff:127.0.0.1]/", true, false},
        {"https://user@example.com/", false, false},
        {"https://:secret@example.com/", false, false},
        {"https://@example.com/", false, true},
        {"ftp://example.com/", true, false},
        {"not a url", true, false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_allowed_update_url(c.url, c.plain_http), c.allowed) << c.url;
}

TEST(UpdateUrls, ReferencesReplaceTheBasePath) {
    EXPECT_EQ(resolve_url("http://127.0.0.1:9/base/path", "/api/app/release"), "http://127.0.0.1:9/api/app/release");
    EXPECT_EQ(resolve_url("http://127.0.0.1:9/a/b", "c"), "http://127.0.0.1:9/a/c");
    EXPECT_EQ(resolve_url("http://127.0.0.1:9/a", "https://other.example/x"), "https://other.example/x");
}

TEST(UpdateUrls, OverrideOrOrigin) {
    struct Case {
        std::optional<std::string> override_url;
        const char* origin;
        std::optional<std::string> base;
        bool plain_http;
        bool warned;
    };
    const Case cases[] = {
        {std::nullopt, "https://quillmarsh.app", "https://quillmarsh.app", false, false},
        {std::nullopt, "http://127.0.0.1:1", std::nullopt, false, false},
        {"http://127.0.0.1:5/x", "https://quillmarsh.app", "http://127.0.0.1:5/x", true, false},
        {"http://[::1]:5", "https://quillmarsh.app", "http://[::1]:5", true, false},
        {"http://LocalHost:5", "https://quillmarsh.app", "http://LocalHost:5", true, false},
        {"https://mirror.example", "https://quillmarsh.app", "https://mirror.example", false, false},
        {"http://192.168.1.10", "https://quillmarsh.app", "https://quillmarsh.app", false, true},
        {"http://[::ffff:127.0.0.1]", "https://quillmarsh.app", "https://quillmarsh.app", false, true},
        {"http://localhost.", "https://quillmarsh.app", "https://quillmarsh.app", false, true},
        {"https://u:p@mirror.example", "https://quillmarsh.app", "https://quillmarsh.app", false, true},
        {"nonsense", "http://example.com", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        host::testing::ScopedEnv env("QUILLMARSH_UPDATE_BASE", c.override_url);
        log::Capture logs;
        auto base = update_base(c.origin);
        ASSERT_EQ(base.has_value(), c.base.has_value()) << c.override_url.value_or("-");
        if (base) {
            EXPECT_EQ(base->url, *c.base);
            EXPECT_EQ(base->plain_http_allowed, c.plain_http);
        }
        EXPECT_EQ(logs.contains(kOverrideWarning), c.warned) << c.override_url.value_or("-");
    }
}

}  // namespace
}  // namespace quillmarsh::host::update
