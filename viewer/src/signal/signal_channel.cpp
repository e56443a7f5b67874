#include "signal/signal_channel.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/realtime/frame_reader.hpp"
#include "quillmarsh/realtime/phoenix_frames.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signal/join_wait.hpp"

namespace quillmarsh::viewer::signal {
namespace {

constexpr log::Target kLog{"quillmarsh_client::signal"};

using realtime::WebsocketMessage;
using realtime::Frame;

const json::Value* member(const json::Value* value, std::string_view name) {
    return value && value->as_object() ? value->find(name) : nullptr;
}

bool is_string(const json::Value* value, std::string_view text) {
    const std::string* s = value ? value->as_string() : nullptr;
    return s && *s == text;
}

enum class Turn { Continue, Ended };

// The loop's select arms, told apart by type.
struct HeartbeatDue {
    runtime::Instant at;
};
struct Outbound {
    std::optional<SignalMessage> message;
};
struct Inbound {
    std::optional<Frame> frame;
};

// One text frame of the service: a signal for the session, a channel end, or nothing.
Result<Turn> on_text(const std::string& text, SharedCipher& cipher, runtime::Sender<SignalMessage>& inbound) {
    auto parsed = json::parse(text, json::kViewerLoose);
    const json::Value frame = parsed ? std::move(*parsed) : json::Value();
    const json::Value* event = member(&frame, "event");
    if (is_string(event, "broadcast")) {
        const json::Value* payload = member(&frame, "payload");
        if (!is_string(member(payload, "event"), "signal")) return Turn::Continue;
        const json::Value* inner = member(payload, "payload");
        std::optional<SignalMessage> message;
        {
            std::lock_guard lock(cipher.mutex);
            message = cipher.cipher.open(inner ? *inner : json::Value());
        }
        if (!message) {
            log::debug(kLog, "ignoring a signal that is not for this session");
        } else {
            (void)inbound.try_send(std::move(*message));  // the session may have stopped listening
        }
        return Turn::Continue;
    }
    if (is_string(event, "phx_error") || is_string(event, "phx_close")) return fail("channel closed by server");
    return Turn::Continue;
}

runtime::awaitable<Result<void>> channel_loop(realtime::WebsocketConnection& connection, const std::string& topic,
                                              runtime::Receiver<SignalMessage>& outbound, SharedCipher& cipher,
                                              runtime::Sender<SignalMessage>& inbound,
                                              runtime::Receiver<Frame>& frames) {
    std::uint64_t frame_ref = 2;
    // The first heartbeat goes out one period after the join, not with it.
    runtime::Interval heartbeat(runtime::now() + kHeartbeatPeriod, kHeartbeatPeriod, runtime::MissedTicks::Burst);
    for (;;) {
        std::optional<std::string> to_send;
        auto event = co_await runtime::select(runtime::as<HeartbeatDue>(heartbeat.tick()),
                                              runtime::as<Outbound>(outbound.recv()), runtime::as<Inbound>(frames.recv()));
        if (std::holds_alternative<HeartbeatDue>(event)) {
            to_send = realtime::heartbeat_frame(++frame_ref);
        } else if (auto* out = std::get_if<Outbound>(&event)) {
            if (!out->message) co_return Result<void>{};
            Result<json::Value> envelope = fail("not sealed");
            {
                std::lock_guard lock(cipher.mutex);
                envelope = cipher.cipher.seal(*out->message);
            }
            if (!envelope) co_return fail(std::move(envelope.error()));
            to_send = realtime::signal_broadcast_frame(topic, *envelope, ++frame_ref);
        } else {
            auto& frame = std::get<Inbound>(event).frame;
            if (!frame) co_return Result<void>{};
            if (!*frame) co_return fail(std::move(frame->error()));
            const WebsocketMessage& message = **frame;
            if (message.kind == WebsocketMessage::Kind::End || message.kind == WebsocketMessage::Kind::Close) {
                co_return Result<void>{};
            }
            if (message.kind != WebsocketMessage::Kind::Text) continue;
            auto turn = on_text(message.data, cipher, inbound);
            if (!turn) co_return fail(std::move(turn.error()));
            continue;
        }
        auto writing = connection.write_text(std::move(*to_send));
        auto written = co_await std::move(writing);
        if (!written) co_return written;
    }
}

}  // namespace

runtime::awaitable<void> run_signal_channel(std::shared_ptr<realtime::WebsocketConnection> connection,
                                            std::string topic, runtime::Receiver<SignalMessage> outbound,
                                            CipherHandle cipher, runtime::Sender<SignalMessage> inbound) {
    realtime::FrameReader reader(connection);
    auto looping = channel_loop(*connection, topic, outbound, *cipher, inbound, reader.frames());
    Result<void> ended = co_await std::move(looping);
    if (!ended) log::warn(kLog, "signaling ended: {}", ended.error().chain_text());
}

runtime::awaitable<Result<SignalChannel>> connect_signaling(std::shared_ptr<realtime::WebsocketConnector> connector,
                                                            grant::SessionGrant grant, CipherHandle cipher) {
    auto opening = open_joined_connection(*connector, grant);
    auto connection = co_await std::move(opening);
    if (!connection) co_return fail(std::move(connection.error()));
    auto [to_host, outbound] = runtime::unbounded<SignalMessage>();
    auto [inbound, from_host] = runtime::unbounded<SignalMessage>();
    auto task = run_signal_channel(std::move(*connection), signal_topic(grant), std::move(outbound), cipher,
                                   std::move(inbound));
    runtime::spawn(std::move(task));
    co_return SignalChannel{.grant = std::move(grant), .cipher = std::move(cipher), .to_host = std::move(to_host),
                            .from_host = std::move(from_host)};
}

}  // namespace quillmarsh::viewer::signal
