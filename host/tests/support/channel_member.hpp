#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "signaling/realtime_channel.hpp"
#include "signaling/signaling_client.hpp"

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

}  // namespace quillmarsh::host::signaling::testing
