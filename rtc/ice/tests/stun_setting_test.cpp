#include <gtest/gtest.h>

#include <cstdlib>

#include "quillmarsh/rtc/ice/stun_setting.hpp"

namespace quillmarsh::rtc::ice {
namespace {

TEST(StunSetting, FromTheEnvironment) {
    struct Case {
        const char* value;
        std::vector<std::string> urls;
    } cases[] = {
        {nullptr, {"stun:stun.l.google.com:19302", "stun:stun.cloudflare.com:3478"}},
        {"", {}},
        {"stun:127.0.0.1:9,,stun:127.0.0.1:10", {"stun:127.0.0.1:9", "stun:127.0.0.1:10"}},
    };
    for (const auto& c : cases) {
        if (c.value) {
            ::setenv("QUILLMARSH_STUN_URLS", c.value, 1);
        } else {
            ::unsetenv("QUILLMARSH_STUN_URLS");
        }
        EXPECT_EQ(stun_urls_from_environment(), c.urls);
    }
    ::unsetenv("QUILLMARSH_STUN_URLS");
}

}  // namespace
}  // namespace quillmarsh::rtc::ice
