#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/json.hpp"
#include "signaling/channel_connection.hpp"

namespace quillmarsh::host::signaling {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kTopic = "realtime:abc";
const Instant kStart = Instant{} + 1000h;

std::string join_reply(std::string_view topic, std::string_view status, std::string_view response = "{}") {
    return fmt::format(R"({{"event":"phx_reply","topic":"{}","ref":"1","payload":{{"status":"{}","response":{}}}}})",
                       topic, status, response);
}

// A connection past its join frame, and every frame it writes from then on.
struct Channel {
    ChannelConnection connection{std::string(kTopic), "anon key", kStart};
    std::string join;

    Channel() { join = *connection.poll_transmit(); }

    std::vector<std::string> written() {
        std::vector<std::string> frames;
        while (auto frame = connection.poll_transmit()) frames.push_back(*frame);
        return frames;
    }
    void acknowledge() { connection.handle_text(join_reply(kTopic, "ok")); }
};

TEST(SignalingChannelConnection, WritesTheJoinFirstWithSortedMembers) {
    ChannelConnection connection("realtime:abc", R"(a "quoted" key)", kStart);
    EXPECT_EQ(*connection.poll_transmit(),
              R"({"event":"phx_join","payload":{"access_token":"a \"quoted\" key","config":{"broadcast":)"
              R"({"ack":false,"self":false},"postgres_changes":[],"presence":{"key":""}}},"ref":"1",)"
              R"("topic":"realtime:abc"})");
    EXPECT_FALSE(connection.poll_transmit());
}

TEST(SignalingChannelConnection, SendsHeartbeatsEveryTwentyFiveSecondsCatchingUpOnMissedOnes) {
    Channel channel;
    channel.acknowledge();
    EXPECT_EQ(channel.connection.poll_timeout(), kStart + 25s);
    channel.connection.handle_timeout(kStart + 24s);
    EXPECT_TRUE(channel.written().empty());
    channel.connection.handle_timeout(kStart + 25s);
    EXPECT_EQ(channel.written(), std::vector<std::string>{R"({"event":"heartbeat","payload":{},"ref":"2","topic":"phoenix"})"});
    channel.connection.handle_text(R"({"event":"phx_reply","topic":"phoenix","payload":{"status":"ok"}})");
    channel.connection.handle_timeout(kStart + 76s);
    const auto burst = channel.written();
    ASSERT_EQ(burst.size(), 2u);
    EXPECT_NE(burst[0].find(R"("ref":"3")"), std::string::npos);
    EXPECT_NE(burst[1].find(R"("ref":"4")"), std::string::npos);
    EXPECT_EQ(channel.connection.poll_timeout(), kStart + 100s);  // the next heartbeat, whenever the server spoke
}

TEST(SignalingChannelConnection, JoinsOnlyOnAnOkReplyForItsOwnTopic) {
    Channel channel;
    channel.connection.handle_text(join_reply("phoenix", "ok"));
    channel.connection.handle_text(join_reply("realtime:other", "ok"));
    channel.connection.handle_text(R"({"event":"phx_reply","payload":{"status":"ok"}})");
    EXPECT_FALSE(channel.connection.acknowledged());
    channel.acknowledge();
    EXPECT_TRUE(channel.connection.acknowledged());
    channel.connection.handle_text(join_reply(kTopic, "error"));
    EXPECT_FALSE(channel.connection.failure());
}

TEST(SignalingChannelConnection, EndsOnRefusalsAndServerErrors) {
    struct Case {
        std::string frame;
        std::string error;
    };
    const Case cases[] = {
        {join_reply(kTopic, "error", R"({"reason":"unauthorized"})"), R"(channel join rejected: {"reason":"unauthorized"})"},
        {R"({"event":"phx_reply","topic":"realtime:abc","payload":{}})", "channel join rejected: null"},
        {R"({"event":"phx_error","topic":"phoenix","payload":{"x":1}})", R"(channel closed by server: {"x":1})"},
        {R"({"event":"phx_close","topic":"realtime:abc"})", "channel closed by server: null"},
    };
    for (const auto& c : cases) {
        Channel channel;
        channel.connection.handle_text(c.frame);
        ASSERT_TRUE(channel.connection.failure()) << c.frame;
        EXPECT_EQ(channel.connection.failure()->chain_text(), c.error);
    }
}

TEST(SignalingChannelConnection, CutsServerTextInItsErrors) {
    Channel channel;
    channel.connection.handle_text(join_reply(kTopic, "error", "\"" + std::string(100000, 'x') + "\""));
    ASSERT_TRUE(channel.connection.failure());
    EXPECT_LT(channel.connection.failure()->chain_text().size(), 400u);
}

TEST(SignalingChannelConnection, HandsOverSignalBroadcastsEvenBeforeTheJoin) {
    Channel channel;
    channel.connection.handle_text(
        R"({"event":"broadcast","topic":"x","payload":{"event":"signal","payload":{"b":1,"a":[2]}}})");
    channel.connection.handle_text(R"({"event":"broadcast","payload":{"event":"signal"}})");
    channel.connection.handle_text(R"({"event":"broadcast","payload":{"event":"other","payload":3}})");
    auto first = channel.connection.poll_signal();
    ASSERT_TRUE(first);
    EXPECT_EQ(json::to_sorted_text(*first), R"({"a":[2],"b":1})");
    auto second = channel.connection.poll_signal();
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->is_null());
    EXPECT_FALSE(channel.connection.poll_signal());
}

TEST(SignalingChannelConnection, ReadsTextUpToTheSizeLimit) {
    const std::string frame = R"({"event":"broadcast","payload":{"event":"signal","payload":1}})";
    for (const std::size_t size : {std::size_t{160000}, std::size_t{160001}}) {
        Channel channel;
        channel.connection.handle_text(frame + std::string(size - frame.size(), ' '));
        EXPECT_EQ(channel.connection.poll_signal().has_value(), size == 160000) << size;
    }
}

TEST(SignalingChannelConnection, LogsEventsWithoutARuleAndIgnoresTheRest) {
    log::Capture capture;
    Channel channel;
    for (const char* text : {"[1,2]", R"({"topic":"x"})", R"({"event":"system"})", R"({"event":"presence_diff"})",
                             "not json", R"({"event":"custom"})"}) {
        channel.connection.handle_text(text);
    }
    EXPECT_EQ(capture.count("unhandled realtime event"), 3u);
    EXPECT_EQ(capture.count("unhandled realtime event custom"), 1u);
    EXPECT_FALSE(channel.connection.failure());
}

TEST(SignalingChannelConnection, BroadcastsEnvelopesWithSortedMembersOnceJoined) {
    Channel channel;
    channel.acknowledge();
    auto envelope = json::parse(R"({"type":"secure","sessionId":"s-1","iv":"aXY=","data":"ZA==","ticket":null})");
    ASSERT_TRUE(envelope);
    channel.connection.send_signal(*envelope);
    EXPECT_EQ(channel.written(),
              std::vector<std::string>{R"({"event":"broadcast","payload":{"event":"signal","payload":{"data":"ZA==",)"
                                       R"("iv":"aXY=","sessionId":"s-1","ticket":null,"type":"secure"},)"
                                       R"("type":"broadcast"},"ref":"2","topic":"realtime:abc"})"});
}

// Neither the join's reply nor the heartbeats' replies have a deadline; an envelope given before the
// join is dropped with a warning, and the first one after it takes the next ref.
TEST(SignalingChannelConnection, DropsEnvelopesBeforeTheJoinAndWaitsForRepliesWithoutLimit) {
    log::Capture capture;
    Channel channel;
    const auto envelope = json::parse(R"({"sessionId":"s-1"})");
    ASSERT_TRUE(envelope);
    for (int i = 0; i < 3; ++i) channel.connection.send_signal(*envelope);
    EXPECT_TRUE(channel.written().empty());
    EXPECT_EQ(capture.count("dropping signal sent before the channel was joined"), 3u);

    EXPECT_EQ(channel.connection.poll_timeout(), kStart + kHeartbeatPeriod);
    channel.connection.handle_timeout(kStart + 24h);
    EXPECT_FALSE(channel.connection.failure());
    EXPECT_EQ(channel.written().size(), 3456u);  // a heartbeat every 25 s for a day, none answered
    channel.acknowledge();
    channel.connection.send_signal(*envelope);
    const auto sent = channel.written();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(R"("ref":"3458","topic":"realtime:abc")"), std::string::npos) << sent[0];
    EXPECT_EQ(capture.count("dropping signal"), 3u);
}

}  // namespace
}  // namespace quillmarsh::host::signaling
