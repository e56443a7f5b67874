#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "quillmarsh/runtime/runtime.hpp"
#include "session/relay_servers.hpp"

namespace quillmarsh::viewer::session {
namespace {

// Tunnels that never reach a server: the tests only look at their local ends.
turn_tunnel::TunnelServices unreachable() {
    return {.filter = [](const rtc::net::SocketAddress&) { return true; },
            .resolve = [](const std::string&, std::uint16_t) -> Result<std::vector<rtc::net::SocketAddress>> {
                return fail(Error("no such host"));
            }};
}

void check_entries(const boost::asio::any_io_executor& executor) {
    const std::vector<RelayTarget> targets{
        {.host = "t.example", .port = 80, .tls = false, .username = "u", .credential = "p"},
        {.host = "t.example", .port = 443, .tls = true, .username = "u", .credential = ""},
        {.host = "t.example", .port = 443, .tls = true, .username = "u", .credential = "p"},
    };
    auto started = turn_tunnel::start_relay_tunnels(targets, executor, unreachable());
    EXPECT_EQ(started.size(), 3u);
    std::vector<IceServer> servers{IceServer{.urls = {"stun:stun.example:3478"}}};
    auto kept = add_tunnel_servers(std::move(started), servers);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].target, targets[0]);
    EXPECT_EQ(kept[1].target, targets[2]);
    ASSERT_EQ(servers.size(), 3u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const IceServer& entry = servers[i + 1];
        ASSERT_EQ(entry.urls.size(), 1u);
        EXPECT_EQ(entry.urls[0], turn_tunnel::relay_local_url(kept[i]));
        EXPECT_TRUE(entry.urls[0].starts_with("turn:127.0.0.1:")) << entry.urls[0];
        EXPECT_EQ(entry.username, "u");
        EXPECT_EQ(entry.credential, "p");
    }
    const auto urls = turn_tunnel::relay_ice_urls(kept);
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0].second, "tcp");
    EXPECT_EQ(urls[1].second, "tls");
}

runtime::awaitable<void> entries_story() {
    auto executor = co_await boost::asio::this_coro::executor;
    check_entries(executor);
}

TEST(RelayServers, EachTunnelBecomesAnIceServerUnlessTheStackRefusesIt) {
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    rt.block_on(entries_story());
}

}  // namespace
}  // namespace quillmarsh::viewer::session
