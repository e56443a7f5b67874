#include "session/peer_event_task.hpp"

#include <vector>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/peer_events.hpp"
#include "session/video_channel_send.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;
inline constexpr log::Target kLog{"quillmarsh_host::session"};

struct RecoveryTimer {
    runtime::Elapsed elapsed;
};
struct QueueItem {
    std::optional<pc::PeerEvent> event;
};

enum class Turn { Continue, End };

class EventLoop {
public:
    explicit EventLoop(PeerEventInputs inputs) : in_(std::move(inputs)) {}

    ~EventLoop() { cancel_all(); }

    runtime::awaitable<void> run() {
        for (;;) {
            auto next = co_await runtime::select(runtime::as<QueueItem>(in_.peer->events().recv()),
                                                 runtime::as<RecoveryTimer>(runtime::sleep_until(recovery_deadline_)));
            Turn turn = Turn::Continue;
            if (auto* timer = std::get_if<RecoveryTimer>(&next)) {
                log::info(kLog, "connection did not recover within {}s", kRecoveryWait.count()).field("session", in_.session_id);
                turn = co_await on_state(pc::PeerConnectionState::Failed);
            } else {
                auto& item = std::get<QueueItem>(next);
                if (!item.event) break;
                turn = co_await on_event(std::move(*item.event));
            }
            if (turn == Turn::End) co_return;
        }
        cancel_all();
    }

private:
    runtime::awaitable<Turn> on_event(pc::PeerEvent raw) {
        auto event = session_event(std::move(raw));
        if (!event) co_return Turn::Continue;
        if (auto* candidate = std::get_if<LocalCandidate>(&*event)) {
            co_await on_candidate(std::move(candidate->candidate));
            co_return Turn::Continue;
        }
        if (auto* change = std::get_if<StateChange>(&*event)) co_return co_await on_state(change->state);
        auto& arrived = std::get<DataChannelArrived>(*event);
        on_channel(std::move(arrived.channel));
        co_return Turn::Continue;
    }

    runtime::awaitable<void> on_candidate(records::IceCandidateInit candidate) {
        std::optional<ExtraCandidate> extra;
        if (in_.announcement) extra = derive_extra_candidate(*in_.announcement, candidate.candidate);
        if (extra) {
            log::info(kLog, "announcing {} for {}", extra->public_address, reason_text(extra->reason))
                .field("session", in_.session_id);
        }
        records::SignalMessage gathered = ice_signal(in_.session_id, candidate);
        (void)co_await in_.signal_outbox.send(std::move(gathered));
        if (!extra) co_return;
        records::IceCandidateInit line = candidate;
        line.candidate = extra->line;
        records::SignalMessage announced = ice_signal(in_.session_id, line);
        (void)co_await in_.signal_outbox.send(std::move(announced));
    }

    runtime::awaitable<Turn> on_state(pc::PeerConnectionState state) {
        log::info(kLog, "peer connection {}", state_name(state)).field("session", in_.session_id);
        switch (state) {
            case pc::PeerConnectionState::Connected:
                in_.connection_phase->store(ConnectionPhase::Connected);
                on_connected();
                break;
            case pc::PeerConnectionState::Disconnected:
                in_.connection_phase->store(ConnectionPhase::Interrupted);
                in_.input->release_all();
                if (!recovery_deadline_) recovery_deadline_ = runtime::now() + kRecoveryWait;
                break;
            case pc::PeerConnectionState::Failed:
            case pc::PeerConnectionState::Closed:
                co_await end_session();
                co_return Turn::End;
            default:
                break;
        }
        co_return Turn::Continue;
    }

    void on_connected() {
        if (recovery_deadline_) {
            recovery_deadline_.reset();
            log::info(kLog, "connection recovered").field("session", in_.session_id);
            in_.controls->keyframe_requested->store(true);
            monitor_ = runtime::spawn(in_.tasks.monitor(true));
            return;
        }
        if (stream_.valid()) return;
        monitor_ = runtime::spawn(in_.tasks.monitor(false));
        stream_ = runtime::spawn(in_.tasks.stream());
    }

    void on_channel(ChannelHandle channel) {
        const std::string label = channel->label();
        log::debug(kLog, "data channel {} from the viewer", label);
        const SessionTasks& t = in_.tasks;
        std::function<runtime::awaitable<void>(ChannelHandle)> task;
        if (label == "input") {
            task = t.input;
        } else if (label == "control") {
            in_.control_watch->send(channel);
            task = t.control;
        } else if (label == "exchange") {
            task = t.exchange;
        } else if (label == "video-v1") {
            {
                std::lock_guard lock(in_.video_channel->mutex);
                in_.video_channel->video_channel = channel;
            }
            // The viewer may have asked for it before this task saw it open.
            follow_video_path(*in_.video_channel, *in_.controls->keyframe_requested);
            task = t.video_channel;
        } else if (label == "motion-v1") {
            task = t.motion;
        } else {
            log::debug(kLog, "unexpected data channel {}", label);
            return;
        }
        std::erase_if(channel_tasks_, [](const runtime::JoinHandle<void>& h) { return h.is_finished(); });
        channel_tasks_.push_back(runtime::spawn(task(std::move(channel))));
    }

    runtime::awaitable<void> end_session() {
        in_.session_ending->store(true);
        auto display = in_.session_display;
        try {
            auto restoring = runtime::blocking([display] {
                std::lock_guard lock(display->mutex);
                (void)display::restore_session_display(display->state);
            });
            co_await std::move(restoring);
        } catch (const std::exception&) {
            // A failed restore has said so itself; the end goes on.
        }
        in_.input->release_held();
        in_.input->end_of_input_reset();
        cancel_all();
        std::string id = in_.session_id;
        (void)co_await in_.session_end.send(std::move(id));
    }

    void cancel_all() {
        stream_.abort();
        monitor_.abort();
        for (auto& task : channel_tasks_) task.abort();
        stream_ = {};
        monitor_ = {};
        channel_tasks_.clear();
    }

    PeerEventInputs in_;
    std::optional<runtime::Instant> recovery_deadline_;
    runtime::JoinHandle<void> stream_;
    runtime::JoinHandle<void> monitor_;
    std::vector<runtime::JoinHandle<void>> channel_tasks_;
};

}  // namespace

records::SignalMessage ice_signal(const std::string& session_id, const records::IceCandidateInit& candidate) {
    return records::signal::Ice{.from = "host", .session_id = session_id, .candidate = candidate};
}

runtime::awaitable<void> peer_event_task(PeerEventInputs inputs) {
    EventLoop loop(std::move(inputs));
    co_await loop.run();
}

}  // namespace quillmarsh::host::session
