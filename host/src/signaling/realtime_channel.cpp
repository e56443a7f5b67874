#include "signaling/realtime_channel.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "signaling/backoff.hpp"
#include "signaling/channel_connection.hpp"
#include "quillmarsh/realtime/frame_reader.hpp"
#include "quillmarsh/realtime/realtime_url.hpp"

namespace quillmarsh::host::signaling {

namespace {

inline constexpr log::Target kLog{"quillmarsh_host::signaling"};

// The connection loop's select arms, told apart by type.
struct FrameArrived {
    std::optional<Frame> frame;
};
struct TimeoutDue {
    runtime::Elapsed elapsed;
};
struct EnvelopeQueued {
    std::optional<json::Value> envelope;
};

runtime::awaitable<Result<void>> flush(ChannelConnection& channel, WebsocketConnection& ws) {
    while (auto frame = channel.poll_transmit()) {
        if (auto written = co_await ws.write_text(std::move(*frame)); !written) co_return written;
    }
    co_return Result<void>{};
}

// What one turn of the loop decided.
enum class Turn { Continue, EndedCleanly, AgentGone };

struct Connection {
    ChannelConnection& channel;
    runtime::Sender<json::Value>& inbound;
    std::atomic<bool>& joined;

    runtime::awaitable<Result<Turn>> on_frame(Frame frame) {
        if (!frame) co_return fail(std::move(frame.error()).context("websocket read failed"));
        switch (frame->kind) {
            case WebsocketMessage::Kind::End:
            case WebsocketMessage::Kind::Close:
                co_return Turn::EndedCleanly;
            case WebsocketMessage::Kind::Binary:
                co_return Turn::Continue;
            case WebsocketMessage::Kind::Text:
                break;
        }
        const bool was_acknowledged = channel.acknowledged();
        channel.handle_text(frame->data);
        if (!was_acknowledged && channel.acknowledged()) joined.store(true);
        while (auto signal = channel.poll_signal()) {
            // A full queue holds the connection back: no signal is lost, nothing is read and no
            // heartbeat leaves until the agent takes one.
            if (!co_await inbound.send(std::move(*signal))) co_return Turn::AgentGone;
        }
        co_return Turn::Continue;
    }
};

}  // namespace

runtime::awaitable<Result<void>> realtime_socket(const std::string& topic, SignalingTaskInputs& inputs) {
    auto url = realtime_websocket_url(inputs.realtime.url, inputs.realtime.anon_key);
    if (!url) co_return fail(std::move(url.error()));
    // No limit of ours: the client gives up a handshake left unanswered, which nothing else would end.
    auto opened = co_await inputs.connector->connect(*url);
    if (!opened) co_return fail(std::move(opened.error()).context("websocket connect failed"));
    std::shared_ptr<WebsocketConnection> ws = std::move(*opened);

    FrameReader reader(ws);

    ChannelConnection channel(topic, inputs.realtime.anon_key, runtime::now());
    Connection connection{channel, inputs.inbound, *inputs.joined};
    if (auto joined = co_await flush(channel, *ws); !joined) co_return joined;

    for (;;) {
        if (channel.failure()) co_return fail(*channel.failure());
        // Envelopes are taken joined or not: one left in the queue would hold the agent's sender back.
        auto event = co_await runtime::select(runtime::as<FrameArrived>(reader.frames().recv()),
                                              runtime::as<TimeoutDue>(runtime::sleep_until(channel.poll_timeout())),
                                              runtime::as<EnvelopeQueued>(inputs.outbound.recv()));
        Result<Turn> turn = std::visit(
            overloaded{
                [&](FrameArrived&) { return Result<Turn>(Turn::Continue); },  // served below: its hand-over waits
                [&](TimeoutDue&) {
                    channel.handle_timeout(runtime::now());
                    return Result<Turn>(Turn::Continue);
                },
                [&](EnvelopeQueued& queued) {
                    if (!queued.envelope) return Result<Turn>(Turn::EndedCleanly);  // every sender of the outbound queue is gone
                    channel.send_signal(*queued.envelope);
                    return Result<Turn>(Turn::Continue);
                },
            },
            event);
        if (auto* arrived = std::get_if<FrameArrived>(&event)) {
            if (!arrived->frame) {
                turn = Turn::EndedCleanly;
            } else {
                // A named local: g++ 12 destroys the result of a co_await inside a conditional operator twice.
                Result<Turn> served = co_await connection.on_frame(std::move(*arrived->frame));
                turn = std::move(served);
            }
        }
        if (!turn) co_return fail(std::move(turn.error()));
        if (*turn != Turn::Continue) co_return Result<void>{};
        if (auto written = co_await flush(channel, *ws); !written) co_return written;
    }
}

runtime::awaitable<void> host_signaling_task(SignalingTaskInputs inputs) {
    const std::string topic = "realtime:" + inputs.channel;
    std::chrono::seconds delay = kFirstBackoff;
    for (;;) {
        Result<void> ended = co_await realtime_socket(topic, inputs);
        // A connection that joined showed the service works: losing it starts the back-off over, while
        // attempts that keep failing before a join go on doubling.
        const bool had_joined = inputs.joined->exchange(false);
        if (ended || had_joined) delay = kFirstBackoff;
        if (ended) {
            log::info(kLog, "signaling connection closed; reconnecting");
        } else {
            log::warn(kLog, "signaling error: {}; retrying in {}", ended.error(), backoff_text(delay));
        }
        if (inputs.inbound.is_closed()) co_return;
        co_await runtime::sleep(delay);
        delay = next_backoff(delay);
    }
}

}  // namespace quillmarsh::host::signaling
