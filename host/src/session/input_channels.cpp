#include "session/input_channels.hpp"

#include <cmath>
#include <string_view>
#include <vector>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/records/input_values.hpp"
#include "quillmarsh/records/motion.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/control_send.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

struct MinuteTick {
    runtime::Instant at;
};
struct ChannelItem {
    std::optional<rtc::peer_connection::DataChannelMessage> message;
};
struct GamepadItem {
    std::optional<std::expected<ports::GamepadAttachResult, runtime::Lagged>> result;
};

std::string_view message_text(const rtc::peer_connection::DataChannelMessage& message) {
    return {reinterpret_cast<const char*>(message.data.data()), message.data.size()};
}

std::uint64_t to_microseconds(double ms) {
    if (!std::isfinite(ms) || ms < 0) return 0;
    const double us = std::round(ms * 1000.0);
    return us >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(us);
}

// Counts and submits what the shared state let through, still under its lock.
void submit_all(const std::vector<records::InputMessage>& events, InputCounters& counters, input::InputService& input) {
    for (const auto& event : events) {
        count_input(counters, event);
        input.submit(event);
    }
}

// An event beyond its bounds is dropped but its edge still closes the epoch: dropping the edge
// would leave every later edge of the connection waiting for an epoch that never comes.
void drop_event_beyond_bounds(records::Packet& packet) {
    auto* edge = std::get_if<records::packet::Edge>(&packet);
    if (edge != nullptr && edge->event && !records::input_within_bounds(*edge->event)) edge->event.reset();
}

void apply_packet(const records::Packet& packet, MotionState& state, InputCounters& counters, input::InputService& input) {
    std::lock_guard lock(state.mutex);
    std::vector<records::InputMessage> events;
    if (const auto* edge = std::get_if<records::packet::Edge>(&packet)) {
        events = state.receiver.on_edge(*edge);
    } else {
        events = state.receiver.on_checkpoint(std::get<records::packet::Checkpoint>(packet));
    }
    submit_all(events, counters, input);
}

void close_motion(MotionState& state) {
    std::lock_guard lock(state.mutex);
    state.receiver.close();
}

// The `input` channel's loop: packets turn into events at once, plain messages are handed on in
// channel order, a probe goes to the worker unless one is still waiting for its answer.
class InputChannelRun {
public:
    explicit InputChannelRun(InputChannelInputs& in)
        : in_(in), log_(input_channel_attached(in.session_id, "input")), gamepads_(in.input->subscribe_gamepads()) {}

    ~InputChannelRun() { probe_.abort(); }

    runtime::awaitable<void> run() {
        log::info(kLog, "input channel open").field("session", in_.session_id).field("channel", "input");
        for (;;) {
            auto next = co_await runtime::select(runtime::as<MinuteTick>(log_->minute_tick()),
                                                 runtime::as<ChannelItem>(in_.channel->read()),
                                                 runtime::only_if(gamepads_open_, runtime::as<GamepadItem>(gamepads_.recv())));
            if (std::holds_alternative<MinuteTick>(next)) {
                log_->stats("last minute");
                continue;
            }
            if (auto* pad = std::get_if<GamepadItem>(&next)) {
                on_gamepad(std::move(pad->result));
                continue;
            }
            auto& item = std::get<ChannelItem>(next);
            if (!item.message) {
                log_->end_reason = "closed";
                break;
            }
            if (in_.session_ending->load()) {
                log_->end_reason = "host stopped";
                break;
            }
            on_message(message_text(*item.message));
        }
        close_motion(*in_.motion);
        log_.reset();
        in_.input->end_of_input_reset();
    }

private:
    void on_gamepad(std::optional<std::expected<ports::GamepadAttachResult, runtime::Lagged>> result) {
        if (!result) {
            gamepads_open_ = false;
            return;
        }
        if (!*result) return;  // results were lost; go on with the next
        records::ControlMessage message = gamepad_message(**result);
        (void)runtime::spawn(send_control_async(in_.channel, std::move(message)));
    }

    void on_message(std::string_view text) {
        InputCounters& counters = *log_->counters;
        counters.packets.fetch_add(1, std::memory_order_relaxed);
        if (text.size() > records::kMaxInputMessageBytes) return;
        auto incoming = records::deserialize_input_message(text);
        if (!incoming) return;
        if (auto* packet = std::get_if<records::Packet>(&*incoming)) {
            drop_event_beyond_bounds(*packet);
            apply_packet(*packet, *in_.motion, counters, *in_.input);
            return;
        }
        auto& message = std::get<records::InputMessage>(*incoming);
        if (!records::input_within_bounds(message)) return;
        count_input(counters, message);
        if (const auto* probe = std::get_if<records::input::Probe>(&message)) {
            on_probe(probe->sent_at);
            return;
        }
        in_.input->submit(std::move(message));
    }

    void on_probe(double sent_at) {
        if (probe_.valid() && !probe_.is_finished()) return;  // one probe at a time
        auto reply = in_.input->request_probe(runtime::now());
        if (!reply) return;
        probe_ = runtime::spawn(probe_acknowledgement(sent_at, in_.channel, std::move(*reply), log_->counters));
    }

    InputChannelInputs& in_;
    std::unique_ptr<InputChannelLog> log_;
    runtime::BroadcastReceiver<ports::GamepadAttachResult> gamepads_;
    bool gamepads_open_ = true;
    runtime::JoinHandle<void> probe_;
};

}  // namespace

runtime::awaitable<void> send_control_async(ChannelHandle channel, records::ControlMessage message) {
    (void)co_await send_control_message(std::move(channel), std::move(message));
}

records::control::Gamepad gamepad_message(const ports::GamepadAttachResult& result) {
    namespace g = ports::gamepad_result;
    records::control::Gamepad out;
    if (const auto* ready = std::get_if<g::Ready>(&result)) {
        out.slot = ready->slot;
        out.state = records::control::kGamepadReady;
        out.player = ready->player;
    } else if (const auto* none = std::get_if<g::Unavailable>(&result)) {
        out.state = records::control::kGamepadUnavailable;
        out.reason = none->reason;
    } else {
        const auto& failed = std::get<g::Failed>(result);
        out.slot = failed.slot;
        out.state = records::control::kGamepadFailed;
        out.reason = failed.reason;
    }
    return out;
}

runtime::awaitable<void> probe_acknowledgement(double sent_at, ChannelHandle channel,
                                               runtime::OneShotReceiver<ports::ProbeTimes> reply,
                                               std::shared_ptr<InputCounters> counters) {
    auto waiting = runtime::timeout(kProbeReplyWait, reply.recv());
    auto answered = co_await std::move(waiting);
    if (!answered || !*answered) co_return;
    const ports::ProbeTimes times = **answered;
    counters->worker_acks.fetch_add(1);
    if (std::isfinite(times.queue_ms) && times.queue_ms >= 0) raise_to(counters->max_queue_us, to_microseconds(times.queue_ms));
    if (std::isfinite(times.inject_ms) && times.inject_ms >= 0) raise_to(counters->max_inject_us, to_microseconds(times.inject_ms));
    records::ControlMessage ack = records::control::InputAck{sent_at, times.queue_ms, times.inject_ms};
    co_await send_control_async(std::move(channel), std::move(ack));
}

runtime::awaitable<void> input_data_channel_task(InputChannelInputs inputs) {
    InputChannelRun run(inputs);
    co_await run.run();
}

runtime::awaitable<void> motion_channel_task(InputChannelInputs inputs) {
    auto log = input_channel_attached(inputs.session_id, "motion-v1");
    log::info(kLog, "input channel open").field("session", inputs.session_id).field("channel", "motion-v1");
    InputCounters& counters = *log->counters;
    for (;;) {
        auto next = co_await runtime::select(runtime::as<MinuteTick>(log->minute_tick()),
                                             runtime::as<ChannelItem>(inputs.channel->read()));
        if (std::holds_alternative<MinuteTick>(next)) {
            log->stats("last minute");
            continue;
        }
        auto& item = std::get<ChannelItem>(next);
        if (!item.message) {
            log->end_reason = "closed";
            break;
        }
        if (inputs.session_ending->load()) {
            log->end_reason = "host stopped";
            break;
        }
        counters.packets.fetch_add(1, std::memory_order_relaxed);
        const std::string_view text = message_text(*item.message);
        if (text.size() > records::kMaxMotionMessageBytes) continue;
        auto sample = records::deserialize_motion(text);
        if (!sample) continue;
        std::lock_guard lock(inputs.motion->mutex);
        submit_all(inputs.motion->receiver.on_sample(*sample), counters, *inputs.input);
    }
}

}  // namespace quillmarsh::host::session
