#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signal/join_wait.hpp"

namespace quillmarsh::viewer::signal {
namespace {

using namespace std::chrono_literals;
using realtime::WebsocketMessage;
using realtime::testing::FakeConnector;

constexpr std::string_view kOk = R"({"event":"phx_reply","topic":"realtime:c\"é","payload":{"status":"ok"},"ref":"7"})";

grant::SessionGrant grant_for(std::string url = "https://rt.example") {
    return grant::SessionGrant{.channel = "c\"é", .realtime_url = std::move(url), .anon_key = "a+/= b"};
}

// What the service sends after the join, then what the join gives and when.
struct Scripted {
    std::vector<std::variant<std::string, WebsocketMessage::Kind>> sent;
    std::string error;  // empty: joined
    runtime::Duration took = 0s;
};

struct Outcome {
    Result<std::shared_ptr<realtime::WebsocketConnection>> result = fail("not run");
    runtime::Duration took{};
    std::vector<std::string> written;
    std::vector<realtime::WebsocketUrl> urls;
};

runtime::awaitable<void> join_with(FakeConnector& connector, grant::SessionGrant grant, Outcome& out) {
    const runtime::Instant start = runtime::now();
    auto joining = open_joined_connection(connector, std::move(grant));
    out.result = co_await std::move(joining);
    out.took = runtime::now() - start;
}

runtime::awaitable<void> serve(FakeConnector& connector, const Scripted& script) {
    co_await runtime::sleep(1ms);
    if (connector.servers.empty()) co_return;
    auto& server = connector.servers.at(0);
    for (const auto& item : script.sent) {
        if (const auto* text = std::get_if<std::string>(&item)) {
            server.send_text(*text);
        } else {
            (void)server.to_client.try_send(WebsocketMessage{.kind = std::get<WebsocketMessage::Kind>(item)});
        }
    }
}

runtime::awaitable<void> scenario(FakeConnector& connector, const Scripted& script, grant::SessionGrant grant,
                                  Outcome& out) {
    auto served = serve(connector, script);
    auto server = runtime::spawn(std::move(served));
    auto joined = join_with(connector, std::move(grant), out);
    co_await std::move(joined);
}

Outcome run_join(FakeConnector& connector, const Scripted& script, grant::SessionGrant grant = grant_for()) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    Outcome out;
    rt.block_on(scenario(connector, script, std::move(grant), out));
    if (!connector.servers.empty()) out.written = connector.servers.at(0).written();
    out.urls = connector.urls;
    return out;
}

TEST(JoinWait, SendsTheJoinAndWaitsForItsReply) {
    using K = WebsocketMessage::Kind;
    const Scripted cases[] = {
        {{std::string(kOk)}, ""},
        {{"not json", std::string(R"({"event":"phx_close","topic":"realtime:c\"é","payload":{}})"), K::Binary,
          std::string(R"({"event":"phx_reply","topic":"realtime:other","payload":{"status":"ok"}})"), std::string(kOk)},
         ""},
        {{std::string(R"({"event":"phx_reply","topic":"realtime:c\"é","payload":{"status":"error","response":{"reason":"no"}}})")},
         R"(channel join rejected: {"reason":"no"})"},
        {{std::string(R"({"event":"phx_reply","topic":"realtime:c\"é","payload":{"status":"OK"}})")},
         "channel join rejected: null"},
        {{std::string(R"({"event":"phx_close","topic":"realtime:c\"é","payload":{}})"), K::Close, K::End},
         "signaling closed before the join completed"},
        {{}, "the Quillmarsh service did not respond", 10s},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        FakeConnector connector;
        const Outcome out = run_join(connector, c);
        if (c.error.empty()) {
            EXPECT_TRUE(out.result) << out.result.error().chain_text();
            EXPECT_TRUE(capture.contains("signaling joined realtime:c\"é"));
        } else {
            ASSERT_FALSE(out.result) << c.error;
            EXPECT_EQ(out.result.error().chain_text(), c.error);
            if (c.took > 0s) EXPECT_GE(out.took, c.took);
        }
        ASSERT_EQ(out.written.size(), 1u);
        EXPECT_EQ(out.written[0],
                  R"({"event":"phx_join","payload":{"access_token":"a+/= b","config":{"broadcast":{"ack":false,"self":false},)"
                  R"("postgres_changes":[],"presence":{"key":""}}},"ref":"1","topic":"realtime:c\"é"})");
        ASSERT_EQ(out.urls.size(), 1u);
        EXPECT_EQ(out.urls[0].text(), "wss://rt.example:443/realtime/v1/websocket?apikey=a%2B%2F%3D+b&vsn=1.0.0");
    }
}

TEST(JoinWait, FailsBeforeOrWhileConnecting) {
    FakeConnector refusing;
    refusing.mode = FakeConnector::Mode::Refuse;
    const Outcome refused = run_join(refusing, {});
    ASSERT_FALSE(refused.result);
    EXPECT_EQ(refused.result.error().chain_text(), "could not connect to the Quillmarsh service: connection refused");

    FakeConnector unused;
    const Outcome invalid = run_join(unused, {}, grant_for("relative/path"));
    ASSERT_FALSE(invalid.result);
    EXPECT_EQ(invalid.result.error().message(), "invalid realtime URL");
    EXPECT_TRUE(unused.urls.empty());
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
