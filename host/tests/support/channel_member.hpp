#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "signaling/realtime_channel.hpp"
#include "signaling/signaling_client.hpp"

// ASSERT_* returns, which a coroutine cannot.
#define CO_ASSERT(condition)                           \
    if (!(condition)) {                                \
        ADD_FAILURE() << "expected true: " #condition; \
        co_return;                                     \
    }

namespace quillmarsh::host::signaling::testing {

struct MemberOptions {
    std::string channel = "device-channel";
    std::string anon_key = "anon";
};

// One member of a realtime channel: the signaling task with the agent's ends of its queues.
struct Member {
    std::shared_ptr<std::atomic<bool>> joined = std::make_shared<std::atomic<bool>>(false);
    runtime::Sender<json::Value> outbound;
    runtime::Receiver<json::Value> inbound;

    static Member start(const std::string& url, std::shared_ptr<WebsocketConnector> connector,
                        MemberOptions options = {}) {
        Member member;
        auto [out_tx, out_rx] = runtime::bounded<json::Value>(kSignalQueueCapacity);
        auto [in_tx, in_rx] = runtime::bounded<json::Value>(kSignalQueueCapacity);
        member.outbound = std::move(out_tx);
        member.inbound = std::move(in_rx);
        SignalingTaskInputs inputs{.realtime = {url, std::move(options.anon_key)},
                                   .channel = std::move(options.channel),
                                   .connector = std::move(connector),
                                   .outbound = std::move(out_rx),
                                   .inbound = std::move(in_tx),
                                   .joined = member.joined};
        runtime::spawn(host_signaling_task(std::move(inputs))).detach();
        return member;
    }
};

// Polls `condition` on the real clock for up to five seconds.
inline runtime::awaitable<bool> eventually(std::function<bool()> condition) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 500 && !condition(); ++i) co_await runtime::sleep(10ms);
    co_return condition();
}

}  // namespace quillmarsh::host::signaling::testing
