#include "session/control_channel.hpp"

#include <algorithm>
#include <cmath>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
namespace control = records::control;
using Kind = ChannelEvent::Kind;

// The task's select arms, told apart by type.
struct FromChannel {
    std::optional<ChannelEvent> event;
};
struct Queued {
    std::optional<records::ControlMessage> record;
};
struct PingTick {
    runtime::Instant at;
};

std::uint32_t tenths(double ms) { return static_cast<std::uint32_t>(std::clamp(ms * 10, 0.0, 4294967295.0)); }

DisplayChoice next_choice(const DisplayState& display) {
    using Mode = DisplayChoice::Mode;
    const auto& list = display.monitors;
    if (list.empty()) return DisplayChoice{Mode::None, display.selected.index};
    const DisplayChoice first{Mode::One, list.front().index};
    switch (display.selected.mode) {
        case Mode::None:
            return first;
        case Mode::All: {
            if (list.size() == 1 || !display.all_displays_offered) return first;
            const auto size = composite_display_size(list);
            return !size || (size->first <= 8192 && size->second <= 8192) ? display.selected : first;
        }
        case Mode::One: {
            const bool listed = std::any_of(list.begin(), list.end(),
                                            [&](const MonitorInfo& m) { return m.index == display.selected.index; });
            return listed ? display.selected : first;
        }
    }
    return first;
}

Result<void> send(const ChannelFeed& feed, const records::ControlMessage& message) {
    return feed.channel->send_text(records::serialize_control_message(message));
}

}  // namespace

ControlHandler::ControlHandler(const ControlInputs& in)
    : hevc_offered_(in.hevc_offered),
      host_mute_default_(in.host_mute_default),
      first_target_kbps_(in.first_target_kbps),
      round_trip_(in.round_trip_tenths_ms),
      frame_age_(in.host_frame_age_tenths_ms),
      shared_(in.shared) {}

std::optional<records::ControlMessage> ControlHandler::tick(double now_ms) const {
    if (ping_outstanding_ && now_ms - *ping_outstanding_ <= 30000) return std::nullopt;
    return control::Ping{.sent_at = now_ms};
}

std::vector<records::ControlMessage> ControlHandler::opening(std::vector<records::ControlMessage> waiting) {
    opened_ = true;
    log::debug(kLog, "control channel open");
    std::vector<records::ControlMessage> out;
    if (hevc_offered_ && shared_->force_h264.load()) out.push_back(control::VideoCodec{.codec = "h264"});
    for (auto& message : waiting) {
        if (!std::holds_alternative<control::Quality>(message)) out.push_back(std::move(message));
    }
    const std::uint32_t kbps = std::max(std::min(shared_->bitrate_cap.load(), first_target_kbps_), kMinKbps);
    out.push_back(control::Quality{.max_height = shared_->height_cap.load(), .max_fps = shared_->fps.load(), .max_bitrate_kbps = kbps});
    return out;
}

std::vector<records::ControlMessage> ControlHandler::received(const records::ControlMessage& message, double now_ms) {
    std::vector<records::ControlMessage> out;
    SessionShared& shared = *shared_;
    if (const auto* config = std::get_if<control::StreamConfig>(&message)) {
        shared.input_telemetry = config->input_telemetry;
        shared.host_mute_supported = config->host_mute.value_or(host_mute_default_);
        if (shared.host_mute_supported.load()) out.push_back(control::HostMute{.on = shared.host_mute_wanted.load()});
        if (config->adaptive_bitrate) shared.host_max_kbps = std::max(config->max_bitrate_kbps, kMinKbps);
        std::lock_guard lock(shared.display_mutex);
        shared.display.all_displays_offered = config->all_displays;
    } else if (const auto* video = std::get_if<control::HostVideo>(&message)) {
        frame_age_->store(tenths(video->frame_age_ms));
        shared.host_path_kbps = video->transport_kbps.value_or(kUnknown);
        const auto& encode = video->encode_ms;
        shared.host_encode_ms_x10 = encode && std::isfinite(*encode) && *encode >= 0 ? tenths(*encode) : kUnknown;
    } else if (const auto* monitors = std::get_if<control::Monitors>(&message)) {
        {
            std::lock_guard lock(shared.display_mutex);
            shared.display.monitors = monitors->list;
            shared.display.selected = next_choice(shared.display);
        }
        std::lock_guard lock(shared.display_mutex);
        if (auto limit = cap_stream_resolution(shared.display.selected, shared.display.monitors)) {
            shared.display_height_limit = *limit;
        }
    } else if (const auto* ping = std::get_if<control::Ping>(&message)) {
        out.push_back(control::Pong{.sent_at = ping->sent_at});
    } else if (const auto* pong = std::get_if<control::Pong>(&message)) {
        if (!ping_outstanding_ || !(std::abs(*ping_outstanding_ - pong->sent_at) < 1)) return out;
        ping_outstanding_.reset();
        const double sample = std::max(now_ms - pong->sent_at, 0.0);
        if (sample > 2000) return out;
        const double current = round_trip_->load() / 10.0;
        round_trip_->store(tenths(current == 0 ? sample : 0.2 * sample + 0.8 * current));
    }
    return out;
}

namespace {

double ms_since(runtime::Instant start) { return std::chrono::duration<double, std::milli>(runtime::now() - start).count(); }

// False once the channel is gone.
bool channel_event(ControlInputs& in, ControlHandler& handler, const std::optional<ChannelEvent>& event,
                   runtime::Instant started_at) {
    if (!event || event->kind == Kind::Closed) return false;
    if (event->kind == Kind::Opened) {
        std::vector<records::ControlMessage> waiting;
        while (auto queued = in.control_out.try_recv()) waiting.push_back(std::move(*queued));
        for (const auto& message : handler.opening(std::move(waiting))) (void)send(in.control, message);
        return true;
    }
    const std::string_view text(reinterpret_cast<const char*>(event->message.data.data()), event->message.data.size());
    auto message = records::deserialize_control_message(text, json::kViewer);
    if (!message) return true;
    for (const auto& reply : handler.received(*message, ms_since(started_at))) (void)send(in.control, reply);
    in.sink->deliver_control_message(std::move(*message));
    return true;
}

}  // namespace

runtime::awaitable<void> run_control_channel(ControlInputs in) {
    ControlHandler handler(in);
    const runtime::Instant started_at = runtime::now();
    runtime::Interval ticks(std::chrono::seconds(1), runtime::MissedTicks::Skip);
    for (;;) {
        auto next = co_await runtime::select(runtime::as<FromChannel>(in.control.events.recv()),
                                             runtime::as<Queued>(in.control_out.recv()), runtime::as<PingTick>(ticks.tick()));
        const bool open = std::visit(
            overloaded{
                [&](Queued& queued) {
                    if (!queued.record) return false;
                    if (!std::holds_alternative<control::Quality>(*queued.record) || handler.opened()) {
                        (void)send(in.control, *queued.record);
                    }
                    return true;
                },
                [&](PingTick&) {
                    const double at = ms_since(started_at);
                    if (auto ping = handler.tick(at); ping && send(in.control, *ping)) handler.ping_sent(at);
                    return true;
                },
                [&](FromChannel& from) { return channel_event(in, handler, from.event, started_at); },
            },
            next);
        if (!open) co_return;
    }
}

Result<json::Value> reply_result(Result<json::Value> reply) {
    if (!reply) return reply;
    if (const json::Value* result = reply->as_object() ? reply->find("result") : nullptr) return *result;
    return json::Value();
}

}  // namespace quillmarsh::viewer::session
