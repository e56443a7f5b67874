#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/local_backend/realtime_hub.hpp"

namespace quillmarsh::local_backend {
namespace {

constexpr std::string_view kTopic = "realtime:abc";

std::string join(std::string_view topic, bool self = false, std::string_view token = "anon") {
    return fmt::format(R"({{"topic":"{}","event":"phx_join","ref":"1","payload":{{"access_token":"{}",)"
                       R"("config":{{"broadcast":{{"ack":false,"self":{}}}}}}}}})",
                       topic, token, self ? "true" : "false");
}

std::string broadcast(std::string_view topic, std::string_view inner) {
    return fmt::format(R"({{"topic":"{}","event":"broadcast","ref":"2","payload":{{"type":"broadcast",)"
                       R"("event":"signal","payload":{}}}}})",
                       topic, inner);
}

struct Hub {
    RealtimeHub hub;
    std::vector<std::vector<std::string>> received;

    RealtimeHub::ClientId client() {
        const std::size_t index = received.size();
        received.emplace_back();
        return hub.attach([this, index](std::string text) { received[index].push_back(std::move(text)); });
    }
};

TEST(RealtimeHub, RepliesToJoinsAndHeartbeats) {
    Hub h;
    h.hub.set_access_token("anon");
    const auto a = h.client();
    h.hub.handle_text(a, join(kTopic));
    h.hub.handle_text(a, R"({"topic":"phoenix","event":"heartbeat","payload":{},"ref":"2"})");
    h.hub.handle_text(a, join("realtime:other", false, "wrong"));
    EXPECT_EQ(h.received[0],
              (std::vector<std::string>{
                  R"({"event":"phx_reply","payload":{"response":{"postgres_changes":[]},"status":"ok"},"ref":"1","topic":"realtime:abc"})",
                  R"({"event":"phx_reply","payload":{"response":{},"status":"ok"},"ref":"2","topic":"phoenix"})",
                  R"({"event":"phx_reply","payload":{"response":{"reason":"invalid access token"},"status":"error"},"ref":"1","topic":"realtime:other"})"}));
    EXPECT_EQ(h.hub.subscribers(kTopic), 1u);
    EXPECT_EQ(h.hub.subscribers("realtime:other"), 0u);
}

TEST(RealtimeHub, RelaysBroadcastsToTheOtherSubscribersOfTheTopic) {
    Hub h;
    const auto a = h.client();
    const auto b = h.client();
    const auto c = h.client();
    const auto outsider = h.client();
    h.hub.handle_text(a, join(kTopic));
    h.hub.handle_text(b, join(kTopic));
    h.hub.handle_text(c, join(kTopic, true));
    h.hub.handle_text(outsider, join("realtime:elsewhere"));
    for (auto& frames : h.received) frames.clear();

    h.hub.handle_text(a, broadcast(kTopic, R"({"z":1,"a":2})"));
    h.hub.handle_text(outsider, broadcast(kTopic, "3"));  // not joined to the topic: dropped
    const std::string relayed =
        R"({"event":"broadcast","payload":{"event":"signal","payload":{"a":2,"z":1},"type":"broadcast"},"ref":null,"topic":"realtime:abc"})";
    EXPECT_TRUE(h.received[0].empty());
    EXPECT_EQ(h.received[1], std::vector<std::string>{relayed});
    EXPECT_EQ(h.received[2], std::vector<std::string>{relayed});
    EXPECT_TRUE(h.received[3].empty());

    h.hub.handle_text(c, broadcast(kTopic, "4"));  // joined with "self": it hears its own
    EXPECT_EQ(h.received[2].size(), 2u);
    EXPECT_EQ(h.hub.broadcasts(kTopic), (std::vector<std::string>{R"({"a":2,"z":1})", "4"}));
}

TEST(RealtimeHub, AnswersJoinsAsTheTestAsks) {
    Hub h;
    const auto a = h.client();
    h.hub.set_join_answer(JoinAnswer::Ignore);
    h.hub.handle_text(a, join(kTopic));
    EXPECT_TRUE(h.received[0].empty());
    h.hub.set_join_answer(JoinAnswer::Refuse);
    h.hub.handle_text(a, join(kTopic));
    ASSERT_EQ(h.received[0].size(), 1u);
    EXPECT_NE(h.received[0][0].find(R"("status":"error")"), std::string::npos);
    EXPECT_EQ(h.hub.subscribers(kTopic), 0u);
}

TEST(RealtimeHub, ForgetsADetachedClientAndIgnoresWhatIsNotAFrame) {
    Hub h;
    const auto a = h.client();
    const auto b = h.client();
    h.hub.handle_text(a, join(kTopic));
    h.hub.handle_text(b, join(kTopic));
    h.hub.detach(b);
    for (const char* junk : {"", "[]", "nope", R"({"event":7})"}) h.hub.handle_text(a, junk);
    h.hub.handle_text(a, broadcast(kTopic, "1"));
    EXPECT_EQ(h.hub.subscribers(kTopic), 1u);
    EXPECT_EQ(h.received[1].size(), 1u);  // its join reply only
}

}  // namespace
}  // namespace quillmarsh::local_backend
