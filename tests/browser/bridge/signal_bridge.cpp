#include "signal_bridge.hpp"

#include <fmt/format.h>

#include "page_signals.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/peer_setup.hpp"
#include "signal/signal_channel.hpp"
#include "signal/websocket_connector.hpp"

namespace quillmarsh::tests::browser {

namespace pc = rtc::peer_connection;
namespace sig = records::signal;

SignalBridge::SignalBridge(TestServer& server, viewer::grant::SessionGrant grant, BridgeOptions options)
    : server_(server), grant_(std::move(grant)), options_(std::move(options)) {}

Result<std::unique_ptr<SignalBridge>> SignalBridge::start(TestServer& server, viewer::grant::SessionGrant grant,
                                                          BridgeOptions options) {
    std::unique_ptr<SignalBridge> bridge(new SignalBridge(server, std::move(grant), std::move(options)));
    if (auto joined = bridge->runtime_.block_on(bridge->join()); !joined) return fail(std::move(joined.error()));
    bridge->following_ = bridge->runtime_.spawn(follow_host(bridge.get()));
    SignalBridge* self = bridge.get();
    server.subscribe(bridge->options_.bridge_mailbox, [self](std::string text) { self->on_page_signal(text); });
    return bridge;
}

SignalBridge::~SignalBridge() {
    server_.subscribe(options_.bridge_mailbox, nullptr);
    if (to_host_) {
        to_host(sig::Bye{.from = "viewer", .session_id = grant_.session_id});
        to_host_.reset();  // the channel's task sends the bye, then leaves
    }
    if (following_.valid()) {
        auto ended = runtime_.block_on(runtime::timeout(std::chrono::seconds(5), following_.join()));
        if (!ended) {
            following_.abort();
            runtime_.block_on(following_.join());
        }
        following_ = {};  // the task's state holds the runtime's executor: gone before it
    }
}

runtime::awaitable<Result<void>> SignalBridge::join() {
    auto cipher = viewer::signal::SignalCipher::create(grant_);
    if (!cipher) co_return fail(std::move(cipher.error()));
    auto shared = std::make_shared<viewer::signal::SharedCipher>(std::move(*cipher));
    auto connector = viewer::signal::viewer_websocket_connector();
    auto connecting = viewer::signal::connect_signaling(std::move(connector), grant_, std::move(shared));
    auto channel = co_await std::move(connecting);
    if (!channel) co_return fail(std::move(channel.error()).context("could not join the computer's channel"));
    to_host_.emplace(std::move(channel->to_host));
    from_host_.emplace(std::move(channel->from_host));
    co_return Result<void>{};
}

runtime::awaitable<void> SignalBridge::follow_host(SignalBridge* bridge) {
    while (auto message = co_await bridge->from_host_->recv()) bridge->on_host_signal(*message);
}

void SignalBridge::to_host(records::SignalMessage message) {
    if (to_host_->try_send(std::move(message)) != runtime::TrySend::Sent) note_error("the realtime channel is gone");
}

// On the page server's thread, in the order the page posted them.
void SignalBridge::on_page_signal(const std::string& text) {
    auto message = json::parse(text);
    if (!message) return note_error(fmt::format("unreadable page signal: {}", message.error().chain_text()));
    const std::string type = member_text(*message, "type");
    if (type == "offer") {
        // The viewer's hello, then its offer; the host admits the session on them.
        viewer::session::SessionOptions hello_options{.fps_limit = 60,
                                                      .standard_height = options_.height,
                                                      .native_height = options_.height};
        to_host(viewer::session::hello_message(hello_options, grant_.session_id));
        to_host(sig::Offer{.from = "viewer", .session_id = grant_.session_id, .sdp = member_text(*message, "sdp")});
        std::vector<records::SignalMessage> held;
        {
            std::lock_guard lock(mutex_);
            offered_ = true;
            held.swap(early_candidates_);
        }
        for (auto& candidate : held) to_host(std::move(candidate));
    } else if (type == "candidate") {
        auto candidate = candidate_from(message->find("candidate"));
        if (!candidate) return;  // the end of the page's candidates
        records::SignalMessage ice = sig::Ice{.from = "viewer",
                                              .session_id = grant_.session_id,
                                              .candidate = {.candidate = candidate->candidate,
                                                            .sdp_mid = candidate->sdp_mid,
                                                            .sdp_m_line_index = candidate->sdp_mline_index,
                                                            .username_fragment = candidate->username_fragment}};
        {
            std::lock_guard lock(mutex_);
            if (!offered_) return early_candidates_.push_back(std::move(ice));
        }
        to_host(std::move(ice));
    } else {
        note_error(fmt::format("a page signal of type '{}'", type));
    }
}

void SignalBridge::on_host_signal(const records::SignalMessage& message) {
    if (const auto* answer = std::get_if<sig::Answer>(&message)) {
        const pc::SessionDescriptionInit description{.type = pc::SdpType::Answer, .sdp = answer->sdp};
        server_.post(options_.page_mailbox, json::to_text(description_message(description)));
    } else if (const auto* ice = std::get_if<sig::Ice>(&message)) {
        if (ice->candidate.candidate.empty()) return;
        const pc::IceCandidateInit candidate{.candidate = ice->candidate.candidate,
                                             .sdp_mid = ice->candidate.sdp_mid,
                                             .sdp_mline_index = ice->candidate.sdp_m_line_index,
                                             .username_fragment = ice->candidate.username_fragment};
        server_.post(options_.page_mailbox, json::to_text(candidate_message(candidate)));
    } else if (const auto* busy = std::get_if<sig::Busy>(&message)) {
        std::lock_guard lock(mutex_);
        host_ended_ = fmt::format("busy: {}", busy->reason);
    } else if (std::holds_alternative<sig::Bye>(message)) {
        std::lock_guard lock(mutex_);
        host_ended_ = "bye";
    }
}

void SignalBridge::note_error(std::string error) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(error));
}

std::optional<std::string> SignalBridge::host_ended() const {
    std::lock_guard lock(mutex_);
    return host_ended_;
}

std::vector<std::string> SignalBridge::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

}  // namespace quillmarsh::tests::browser
