#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/realtime/realtime_url.hpp"

namespace quillmarsh::realtime {
namespace {

struct UrlCase {
    std::string url;
    std::string anon_key;
    std::string expected;  // WebsocketUrl::text()
};

TEST(SignalingRealtimeUrl, BuildsTheWebsocketAddress) {
    const UrlCase cases[] = {
        {"https://rt.example.test:8443/some/path?x=1", "key",
         "wss://rt.example.test:8443/realtime/v1/websocket?x=1&apikey=key&vsn=1.0.0"},
        {"https://rt.example.test", "key", "wss://rt.example.test:443/realtime/v1/websocket?apikey=key&vsn=1.0.0"},
        {"http://127.0.0.1:5000/", "k", "ws://127.0.0.1:5000/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"ws://Host.Test/a", "k", "wss://host.test:443/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"wss://[::1]:9/", "k", "wss://[::1]:9/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"https://h.test/?", "k", "wss://h.test:443/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"https://h.test/#frag", "a b&c", "wss://h.test:443/realtime/v1/websocket?apikey=a+b%26c&vsn=1.0.0"},
        {"https://user:pw@h.test/", "k", "wss://h.test:443/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        // A default port is no port: it becomes the new scheme's default.
        {"ws://h.test:80/", "k", "wss://h.test:443/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"http://h.test:443/", "k", "ws://h.test:443/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        {"file://h.test/x", "k", "wss://h.test:443/realtime/v1/websocket?apikey=k&vsn=1.0.0"},
        // The request line carries no raw space or quote; escapes already there stay.
        {"https://h.test/?note=a b\"<'%41", "k",
         "wss://h.test:443/realtime/v1/websocket?note=a%20b%22%3C%27%41&apikey=k&vsn=1.0.0"},
        {"https://h.test/?\xC3\xA9=1", "k", "wss://h.test:443/realtime/v1/websocket?%C3%A9=1&apikey=k&vsn=1.0.0"},
    };
    for (const auto& c : cases) {
        auto url = realtime_websocket_url(c.url, c.anon_key);
        ASSERT_TRUE(url) << c.url << ": " << url.error().chain_text();
        EXPECT_EQ(url->text(), c.expected) << c.url;
    }
}

TEST(SignalingRealtimeUrl, KeepsAnUnchangeableSchemeForTheConnectorToRefuse) {
    auto url = realtime_websocket_url("mailto:someone", "k");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme, "mailto");
}

TEST(SignalingRealtimeUrl, RefusesWhatDoesNotParse) {
    for (const char* text : {"", "not a url", "://x", "https://", "https://h.test:99999/", "https://[::1/"}) {
        auto url = realtime_websocket_url(text, "k");
        ASSERT_FALSE(url) << text;
        EXPECT_EQ(url.error().message(), "invalid realtime URL") << text;
        EXPECT_GT(url.error().links().size(), 1u) << text;
    }
}

}  // namespace
}  // namespace quillmarsh::realtime
