#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"
#include "quillmarsh/realtime/sealed_records.hpp"
#include "quillmarsh/realtime/testing/fake_websocket.hpp"
#include "quillmarsh/records/payload.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signal/signal_channel.hpp"

namespace quillmarsh::viewer::signal {
namespace {

using namespace std::chrono_literals;
using realtime::testing::FakeConnector;
namespace sig = records::signal;

const std::array<std::uint8_t, 32> kKey{9, 8, 7};
constexpr std::string_view kJoined = R"({"event":"phx_reply","topic":"realtime:ch","payload":{"status":"ok"}})";

grant::SessionGrant test_grant() {
    return grant::SessionGrant{.session_id = "s1", .channel = "ch", .ticket = "tk", .key = base64::encode(kKey),
                               .realtime_url = "https://rt.example", .anon_key = "anon"};
}

std::string host_broadcast(std::uint64_t seq) {
    const SignalMessage bye = sig::Bye{.from = "host", .session_id = "s1"};
    const auto sealed = realtime::seal_payload(kKey, records::write_signal_payload(bye, seq)).value();
    return fmt::format(R"({{"event":"broadcast","topic":"realtime:ch","payload":{{"event":"signal","payload":{}}}}})",
                       json::to_text(realtime::write_envelope("s1", sealed)));
}

// The refs of the frames written so far, and their events.
std::vector<std::string> refs_and_events(const std::vector<std::string>& frames) {
    std::vector<std::string> out;
    for (const auto& text : frames) {
        const auto frame = json::parse(text).value();
        out.push_back(*frame.find("event")->as_string() + " " + *frame.find("ref")->as_string());
    }
    return out;
}

struct Channel {
    runtime::VirtualClock clock;
    runtime::Runtime rt{runtime::RuntimeOptions{.worker_threads = 0}};
    std::shared_ptr<FakeConnector> connector = std::make_shared<FakeConnector>();
    log::Capture capture;
    std::vector<std::string> written;

    void collect() {
        for (auto& frame : connector->servers.at(0).written()) written.push_back(std::move(frame));
    }
};

runtime::awaitable<void> reply_joined(std::shared_ptr<FakeConnector> connector) {
    co_await runtime::sleep(1ms);
    connector->servers.at(0).send_text(std::string(kJoined));
}

runtime::awaitable<Result<SignalChannel>> connect(Channel& c) {
    auto cipher = std::make_shared<SharedCipher>(SignalCipher::create(test_grant()).value());
    auto replying = reply_joined(c.connector);
    auto replier = runtime::spawn(std::move(replying));
    auto connecting = connect_signaling(c.connector, test_grant(), std::move(cipher));
    co_return co_await std::move(connecting);
}

runtime::awaitable<void> heartbeats_and_broadcasts(Channel& c) {
    auto connecting = connect(c);
    auto channel = co_await std::move(connecting);
    EXPECT_TRUE(channel) << channel.error().chain_text();
    co_await runtime::sleep(1s);
    (void)channel->to_host.try_send(sig::Hello{.from = "viewer", .session_id = "s1"});
    co_await runtime::sleep(1s);
    c.connector->servers.at(0).send_text(host_broadcast(1));
    c.connector->servers.at(0).send_text(host_broadcast(1));  // a replay: passed over
    c.connector->servers.at(0).send_text("not json");
    auto receiving = channel->from_host.recv();
    auto opened = co_await std::move(receiving);
    EXPECT_TRUE(opened && std::holds_alternative<sig::Bye>(*opened));
    co_await runtime::sleep(24s);  // the first heartbeat is due 25 s after the join, none before
    c.collect();
    // A bye queued just before the session lets go still goes out.
    (void)channel->to_host.try_send(sig::Bye{.from = "viewer", .session_id = "s1"});
    SignalChannel dropped = std::move(*channel);
    { auto gone = std::move(dropped.to_host); }
    co_await runtime::sleep(1s);
    c.collect();
}

TEST(SignalChannelTask, NumbersItsFramesAndSendsHeartbeats) {
    Channel c;
    c.clock.set_auto_advance(true);
    c.rt.block_on(heartbeats_and_broadcasts(c));
    EXPECT_EQ(refs_and_events(c.written),
              (std::vector<std::string>{"phx_join 1", "broadcast 3", "heartbeat 4", "broadcast 5"}));
    EXPECT_TRUE(c.capture.contains("signaling joined realtime:ch"));
    EXPECT_TRUE(c.capture.contains("ignoring a signal that is not for this session"));
    const auto hello = json::parse(c.written[1]).value();
    EXPECT_EQ(*hello.find("topic")->as_string(), "realtime:ch");
    EXPECT_EQ(*hello.find("payload")->find("payload")->find("ticket")->as_string(), "tk");
}

runtime::awaitable<void> closed_by_server(Channel& c) {
    auto connecting = connect(c);
    auto channel = co_await std::move(connecting);
    EXPECT_TRUE(channel);
    c.connector->servers.at(0).send_text(R"({"event":"phx_close","topic":"realtime:elsewhere","payload":{}})");
    auto receiving = channel->from_host.recv();
    auto ended = co_await std::move(receiving);
    EXPECT_FALSE(ended);  // the task let go of the inbound queue
    EXPECT_FALSE(channel->to_host.try_send(sig::Bye{.from = "viewer", .session_id = "s1"}) == runtime::TrySend::Sent);
}

TEST(SignalChannelTask, EndsWhenTheServiceClosesTheChannel) {
    Channel c;
    c.clock.set_auto_advance(true);
    c.rt.block_on(closed_by_server(c));
    EXPECT_TRUE(c.capture.contains("signaling ended: channel closed by server"));
}

}  // namespace
}  // namespace quillmarsh::viewer::signal
