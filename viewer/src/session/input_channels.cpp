#include "session/input_channels.hpp"

#include <cmath>

#include "input/input_encoder.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/records/control.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/probe_matcher.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
using Kind = ChannelEvent::Kind;
namespace control = records::control;

// The select arms of both loops, told apart by type.
struct FromInput {
    std::optional<ChannelEvent> event;
};
struct FromMotion {
    std::optional<ChannelEvent> event;
};
struct OpenDeadline {
    runtime::Elapsed elapsed;
};
struct WindowInput {
    std::optional<InputEvent> event;
};
struct CheckpointDue {
    runtime::Elapsed elapsed;
};
struct ProbeTick {
    runtime::Instant at;
};

struct Opening {
    bool input_open = false;
    bool motion_open = false;
};

// Empty when both opened; else the reason they did not.
std::optional<std::string> on_opening_event(const std::optional<ChannelEvent>& event, const char* label, bool& open) {
    if (!event || event->kind == Kind::Closed) return fmt::format("{} channel closed before input was ready", label);
    if (event->kind == Kind::Opened) {
        open = true;
        log::info(kLog, "input channel open").field("channel", label);
    }
    return std::nullopt;
}

runtime::awaitable<std::optional<std::string>> open_channels(InputInputs& in) {
    Opening state;
    const auto deadline = runtime::now() + kInputOpenLimit;
    while (!state.input_open || !state.motion_open) {
        auto next = co_await runtime::select(runtime::as<FromInput>(in.input.events.recv()),
                                             runtime::as<FromMotion>(in.motion.events.recv()),
                                             runtime::as<OpenDeadline>(runtime::sleep_until(deadline)));
        auto failed = std::visit(
            overloaded{
                [&](FromInput& from) { return on_opening_event(from.event, "input", state.input_open); },
                [&](FromMotion& from) { return on_opening_event(from.event, "motion-v1", state.motion_open); },
                [](OpenDeadline&) { return std::optional<std::string>("input channels did not open in time"); },
            },
            next);
        if (failed) co_return failed;
    }
    co_return std::nullopt;
}

void close_input_channels(const InputInputs& in) {
    in.input.channel->close();
    in.motion.channel->close();
}

struct Running {
    InputInputs& in;
    input::InputEncoder encoder;
    runtime::Instant started_at = runtime::now();
    ProbeReplyMatcher probe;

    double since_start_ms() const {
        return std::chrono::duration<double, std::milli>(runtime::now() - started_at).count();
    }

    void send_all(const std::vector<input::OutgoingInput>& messages) {
        for (const auto& m : messages) {
            const auto& feed = m.channel == input::InputChannel::Motion ? in.motion : in.input;
            if (auto sent = feed.channel->send_text(m.text); !sent) log::warn(kLog, "input send failed: {}", sent.error().chain_text());
        }
    }

    // One wake-up: every queued message at one instant, the newest sample once, then a due checkpoint.
    void window_input(std::optional<InputEvent> first) {
        const runtime::Instant now = runtime::now();
        std::vector<input::OutgoingInput> out;
        const auto encode = [&](InputEvent event) {
            auto texts = encoder.encode_input_message(std::move(event), now);
            out.insert(out.end(), std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
        };
        if (first) {
            encode(std::move(*first));
            while (auto more = in.window_input.try_recv()) encode(std::move(*more));
            if (auto sample = encoder.take_motion_sample()) out.push_back({input::InputChannel::Motion, std::move(*sample)});
        }
        if (auto checkpoint = encoder.motion_checkpoint_message(now)) out.push_back({input::InputChannel::Input, std::move(*checkpoint)});
        send_all(out);
    }

    void input_message(const rtc::peer_connection::DataChannelMessage& raw) {
        const std::string_view text(reinterpret_cast<const char*>(raw.data.data()), raw.data.size());
        auto message = records::deserialize_control_message(text, json::kViewer);
        if (!message) return;
        if (std::holds_alternative<control::Gamepad>(*message)) {
            in.sink->deliver_control_message(std::move(*message));
            return;
        }
        const auto* ack = std::get_if<control::InputAck>(&*message);
        if (!ack || !std::isfinite(ack->queue_ms) || !std::isfinite(ack->inject_ms) || ack->queue_ms < 0 || ack->inject_ms < 0) return;
        auto round_trip = probe.take_reply(ack->sent_at, since_start_ms());
        if (!round_trip) return;
        in.sink->deliver_session_event(ports::event::InputTiming{
            ports::event::InputTiming::Times{.round_trip_ms = *round_trip, .queue_ms = ack->queue_ms, .inject_ms = ack->inject_ms}});
        log::info(kLog, "input worker acknowledged probe")
            .field("rtt_ms", *round_trip)
            .field("queue_ms", ack->queue_ms)
            .field("inject_ms", ack->inject_ms);
    }

    void probe_tick() {
        if (!in.shared->input_telemetry.load()) {
            probe.pending = false;
            return;
        }
        const double now_ms = std::floor(since_start_ms());
        if (probe.pending && now_ms - probe.sent_at < 5000) return;
        if (probe.pending) {
            in.sink->deliver_session_event(ports::event::InputTiming{});
            log::warn(kLog, "input worker probe not acknowledged; trying again").field("wait_ms", now_ms - probe.sent_at);
        }
        // A probe that did not leave is tried again at the next tick, the matcher as it was.
        for (const auto& m : encoder.encode_input_message(records::input::Probe{.sent_at = now_ms}, runtime::now())) {
            const auto& feed = m.channel == input::InputChannel::Motion ? in.motion : in.input;
            if (auto sent = feed.channel->send_text(m.text); !sent) {
                log::warn(kLog, "input probe send failed: {}", sent.error().chain_text());
                return;
            }
        }
        probe.pending = true;
        probe.sent_at = now_ms;
    }
};

runtime::awaitable<void> run_input(InputInputs& in) {
    log::info(kLog, "input transport ready");
    Running running{in};
    runtime::Interval probes(std::chrono::seconds(1), runtime::MissedTicks::Skip);
    for (;;) {
        auto checkpoint = running.encoder.checkpoint_due();
        auto next = co_await runtime::select(runtime::as<WindowInput>(in.window_input.recv()),
                                             runtime::as<CheckpointDue>(runtime::sleep_until(checkpoint)),
                                             runtime::as<FromInput>(in.input.events.recv()),
                                             runtime::as<FromMotion>(in.motion.events.recv()), runtime::as<ProbeTick>(probes.tick()));
        const bool open = std::visit(overloaded{
                                         [&](WindowInput& input) {
                                             if (!input.event) return false;
                                             running.window_input(std::move(input.event));
                                             return true;
                                         },
                                         [&](CheckpointDue&) {
                                             running.window_input(std::nullopt);
                                             return true;
                                         },
                                         [&](FromInput& from) {
                                             if (!from.event || from.event->kind == Kind::Closed) {
                                                 log::info(kLog, "input channel closed");
                                                 return false;
                                             }
                                             if (from.event->kind == Kind::Message) running.input_message(from.event->message);
                                             return true;
                                         },
                                         [&](FromMotion& from) {
                                             if (!from.event || from.event->kind == Kind::Closed) {
                                                 log::info(kLog, "motion-v1 channel closed");
                                                 return false;
                                             }
                                             return true;
                                         },
                                         [&](ProbeTick&) {
                                             running.probe_tick();
                                             return true;
                                         },
                                     },
                                     next);
        if (!open) co_return;
    }
}

}  // namespace

runtime::awaitable<void> input_channels_task(InputInputs in) {
    auto failed = co_await open_channels(in);
    std::string end_text = "Connection closed: the input channel closed";
    if (failed) {
        log::warn(kLog, "input transport stopped: {}", *failed);
        end_text = fmt::format("Connection closed: input stopped ({})", *failed);
    } else {
        co_await run_input(in);
    }
    close_input_channels(in);
    (void)in.end.try_send(std::move(end_text));
}

}  // namespace quillmarsh::viewer::session
