#include "session/session_loop.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/overloaded.hpp"
#include "quillmarsh/rtc/ice/overlay_candidate.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/audio_track.hpp"
#include "session/candidate_lines.hpp"
#include "session/path_watch.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
namespace pc = rtc::peer_connection;
namespace sig = records::signal;
using namespace std::chrono_literals;

struct ReopenOutcome {
    std::uint64_t attempt = 0;
    Result<signal::SignalChannel> channel;
};

runtime::awaitable<void> reopen_task(runtime::awaitable<Result<signal::SignalChannel>> opening, std::uint64_t attempt,
                                     runtime::Sender<ReopenOutcome> results) {
    auto channel = co_await std::move(opening);
    (void)results.try_send(ReopenOutcome{.attempt = attempt, .channel = std::move(channel)});
}

// The loop's select arms, told apart by type.
struct StatsTick {
    runtime::Instant at;
};
struct SnapshotReady {
    ports::TransferSnapshot snapshot;
};
struct ConnectDeadline {
    runtime::Elapsed elapsed;
};
struct PathDeadline {
    runtime::Elapsed elapsed;
};
struct HelloDeadline {
    runtime::Elapsed elapsed;
};
struct CloseAsked {
    std::optional<CloseRequest> request;
};
struct InputEnded {
    std::optional<std::string> reason;
};
struct FromHost {
    std::optional<records::SignalMessage> message;
};
struct PeerEventArrived {
    std::optional<pc::PeerEvent> event;
};
struct ReopenDone {
    std::optional<ReopenOutcome> outcome;
};

class SessionLoop {
public:
    explicit SessionLoop(SessionLoopInputs in) : in_(std::move(in)), started_at_(runtime::now()) {
        auto [results_tx, results_rx] = runtime::unbounded<ReopenOutcome>();
        reopen_sender_ = std::move(results_tx);
        reopen_results_ = std::move(results_rx);
    }

    runtime::awaitable<void> run() {
        runtime::Interval stats_tick(started_at_ + 1s, 1s, runtime::MissedTicks::Skip);
        // From the first hello, so that it falls due before the input task's own 25 s for its channels.
        connect_deadline_ = in_.hello_sent_at + kConnectLimit;
        while (!end_reason_) {
            const auto hello_deadline = next_hello_deadline();
            const auto path_deadline = watch_.deadline();
            auto next = co_await runtime::select(
                runtime::only_if(connected_, runtime::as<StatsTick>(stats_tick.tick())),
                runtime::as<SnapshotReady>(in_.snapshots.next()),
                runtime::only_if(!connected_, runtime::as<ConnectDeadline>(runtime::sleep_until(connect_deadline_))),
                runtime::as<PathDeadline>(runtime::sleep_until(path_deadline)),
                runtime::as<HelloDeadline>(runtime::sleep_until(answered_ ? std::nullopt : hello_deadline)),
                runtime::as<CloseAsked>(in_.close.recv()), runtime::as<InputEnded>(in_.input_ended.recv()),
                runtime::only_if(signaling_open_, runtime::as<FromHost>(in_.signaling.from_host.recv())),
                runtime::as<PeerEventArrived>(in_.pc->events().recv()),
                runtime::only_if(reopening_, runtime::as<ReopenDone>(reopen_results_.recv())));
            std::visit(overloaded{
                           [&](StatsTick&) { report_path(); },
                           [&](SnapshotReady& ready) {
                               in_.sink->deliver_session_event(ports::event::Transfer{std::move(ready.snapshot)});
                           },
                           [&](ConnectDeadline&) { end("The host did not answer in time"); },
                           [&](PathDeadline&) { path_deadline_reached(); },
                           [&](HelloDeadline&) { resend_hello(); },
                           [&](CloseAsked&) { end("Closed"); },
                           [&](InputEnded& ended) { input_ended(std::move(ended.reason)); },
                           [&](FromHost& from) { signal_message(std::move(from.message)); },
                           [&](PeerEventArrived& arrived) { peer_event(std::move(arrived.event)); },
                           [&](ReopenDone& done) {
                               if (done.outcome && done.outcome->attempt == reopen_attempt_) {
                                   reopening_ = false;
                                   reopened(std::move(done.outcome->channel));
                               }
                           },
                       },
                       next);
        }
        co_await finish();
    }

private:
    std::optional<runtime::Instant> next_hello_deadline() const {
        if (resends_ > 3) return std::nullopt;
        return in_.hello_sent_at + std::chrono::seconds(2 * (resends_ + 1));
    }

    void end(std::string reason) {
        if (!end_reason_) end_reason_ = std::move(reason);
    }

    void input_ended(std::optional<std::string> text) {
        // Both fell due at once: the missing answer is the reason.
        if (!connected_ && runtime::now() >= connect_deadline_) return end("The host did not answer in time");
        end(text ? std::move(*text) : std::string("Connection closed: input stopped"));
    }

    void put(records::SignalMessage message) { (void)in_.signaling.to_host.try_send(std::move(message)); }

    void resend_hello() {
        ++resends_;
        log::debug(kLog, "no answer yet: hello and offer again ({})", resends_);
        put(in_.hello);
        put(in_.offer);
    }

    void report_path() {
        const pc::StatsReport report = in_.pc->get_stats();
        const auto transports = report.all<pc::TransportStats>();
        if (transports.empty()) return;
        const std::string& pair_id = transports.front()->selected_candidate_pair_id;
        const pc::CandidatePairStats* pair = nullptr;
        for (const auto* entry : report.all<pc::CandidatePairStats>()) {
            if (entry->id == pair_id) {
                pair = entry;
                break;
            }
        }
        if (!pair) return;
        auto path = find_path_info(pair->local_candidate_id, pair->remote_candidate_id, report, in_.tunnel_urls);
        if (!path || path == last_path_) return;
        log::info(kLog, "{} connection ({} to {}, {})", path->relayed ? "relayed (no direct path)" : "direct", path->local.kind,
                  path->remote.kind, path->local.protocol);
        last_path_ = path;
        in_.path_relayed->store(path->relayed);
        in_.sink->deliver_session_event(ports::event::Path{*path});
    }

    void signal_message(std::optional<records::SignalMessage> message) {
        if (!message) {
            if (!connected_) return end("Signaling closed");
            log::warn(kLog, "signaling closed; the session goes on over its own connection");
            signaling_open_ = false;
            watch_.signaling_ended(runtime::now());
            return;
        }
        std::visit(overloaded{
                       [&](sig::Answer& answer) { answer_received(answer.sdp); },
                       [&](sig::Ice& ice) { candidate_received(std::move(ice.candidate)); },
                       [&](sig::Busy& busy) { end("Host busy: " + busy.reason); },
                       [&](sig::Bye&) { end("The host ended the session"); },
                       // only a viewer sends these
                       [](sig::Hello&) {},
                       [](sig::Offer&) {},
                   },
                   *message);
    }

    void answer_received(const std::string& sdp) {
        if (answered_) return restart_answer(sdp);
        if (auto applied = apply_answer(*in_.pc, sdp); !applied) {
            return end("Answer rejected: " + applied.error().chain_text());
        }
        answered_ = true;
        log::info(kLog, "answer received");
        in_.sink->deliver_session_event(ports::event::Answered{});
        for (const auto& candidate : pending_candidates_) apply_remote_candidate(*in_.pc, candidate);
        pending_candidates_.clear();
    }

    void candidate_received(records::IceCandidateInit candidate) {
        if (answered_ && !restart_offer_) {
            apply_remote_candidate(*in_.pc, candidate);
        } else if (pending_candidates_.size() < kMostEarlyCandidates) {
            pending_candidates_.push_back(std::move(candidate));
        }
    }

    void peer_event(std::optional<pc::PeerEvent> event) {
        if (!event) return end("Connection closed");
        if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&*event)) {
            auto init = gathered->candidate.to_json();
            if (!init) return;
            auto candidate = to_record(*init);
            candidate.candidate = rtc::ice::demote_overlay_candidate(candidate.candidate);
            put(sig::Ice{.from = "viewer", .session_id = in_.session_id, .candidate = std::move(candidate)});
        } else if (auto* track = std::get_if<pc::TrackAdded>(&*event)) {
            if (track->track->kind() == pc::MediaKind::Video) {
                if (!in_.video) return;
                auto context = std::move(*in_.video);
                in_.video.reset();
                runtime::spawn(video_track_task(track->track, in_.sink, std::move(context))).detach();
            } else {
                runtime::spawn(audio_track_task(track->track, in_.sink)).detach();
            }
        } else if (auto* opened = std::get_if<pc::DataChannelOpened>(&*event)) {
            if (!opened->remote) in_.openings.opened(opened->channel);
        } else if (auto* changed = std::get_if<pc::ConnectionStateChanged>(&*event)) {
            state_changed(changed->state);
        }
    }

    void state_changed(pc::PeerConnectionState state) {
        log::info(kLog, "peer connection {}", pc::to_string(state));
        switch (state) {
            case pc::PeerConnectionState::Connected:
                connected_ = true;
                if (watch_.restored()) log::info(kLog, "network path restored");
                in_.sink->deliver_session_event(ports::event::Connected{});
                break;
            case pc::PeerConnectionState::Disconnected:
                if (watch_.up()) in_.sink->deliver_session_event(ports::event::Reconnecting{});
                if (connected_ && in_.signaling.reopen_possible) watch_.lost(runtime::now());
                break;
            case pc::PeerConnectionState::Failed:
                if (connected_ && in_.signaling.reopen_possible) {
                    if (watch_.up()) in_.sink->deliver_session_event(ports::event::Reconnecting{});
                    watch_.retry_now(runtime::now());
                } else {
                    end("No network path to the host");
                }
                break;
            case pc::PeerConnectionState::Closed:
                end("Connection closed");
                break;
            default:
                break;
        }
    }

    void path_deadline_reached() {
        switch (watch_.due(runtime::now())) {
            case PathWatch::Due::GiveUp:
                end("No network path to the host");
                break;
            case PathWatch::Due::Unanswered:
                log::info(kLog, "the host answered none of {} ICE restart offers", kUnansweredOffers);
                end(std::string(kHostLostSessionText));
                break;
            case PathWatch::Due::ResendOffer:
                if (restart_offer_) {
                    log::debug(kLog, "no answer to the ICE restart yet: the offer again");
                    put(*restart_offer_);
                }
                break;
            case PathWatch::Due::Reopen:
                log::info(kLog, "no path to the host for a while: opening signaling again for an ICE restart");
                start_reopen();
                break;
            case PathWatch::Due::Nothing:
                break;
        }
    }

    // A reopening still under way is dropped for the new one.
    void start_reopen() {
        reopen_.abort();
        ++reopen_attempt_;
        reopening_ = static_cast<bool>(in_.signaling.reopen);
        if (!reopening_) return;
        auto opening = in_.signaling.reopen();
        reopen_ = runtime::spawn(reopen_task(std::move(opening), reopen_attempt_, reopen_sender_));
    }

    void reopened(Result<signal::SignalChannel> channel) {
        const runtime::Instant at = runtime::now();
        if (!channel) {
            log::info(kLog, "signaling for the ICE restart did not open: {}", channel.error().chain_text());
            return watch_.reopen_failed(at);
        }
        in_.signaling.to_host = std::move(channel->to_host);
        in_.signaling.from_host = std::move(channel->from_host);
        signaling_open_ = true;
        if (!watch_.reopened()) return;
        if (!restart_offer_) {
            auto offer = restart_offer();
            if (!offer) {
                log::warn(kLog, "ICE restart: {}", offer.error().chain_text());
                return end("No network path to the host");
            }
            restart_offer_ = sig::Offer{.from = "viewer", .session_id = in_.session_id, .sdp = std::move(*offer)};
        }
        log::info(kLog, "ICE restart offer sent");
        put(*restart_offer_);
        watch_.offer_sent(at);
    }

    // New ICE credentials, and the offer that carries them set as the local description.
    Result<std::string> restart_offer() {
        in_.pc->restart_ice();
        auto offer = in_.pc->create_offer();
        if (!offer) return fail(std::move(offer.error()));
        std::string sdp = offer->sdp;
        if (auto set = in_.pc->set_local_description(std::move(*offer)); !set) return fail(std::move(set.error()));
        return sdp;
    }

    void restart_answer(const std::string& sdp) {
        if (!restart_offer_) return;
        restart_offer_.reset();
        watch_.answer_heard();
        if (auto applied = apply_answer(*in_.pc, sdp); !applied) {
            log::warn(kLog, "ICE restart answer rejected: {}", applied.error().chain_text());
            return;
        }
        log::info(kLog, "ICE restart answered");
        watch_.restart_answered();
        for (const auto& candidate : pending_candidates_) apply_remote_candidate(*in_.pc, candidate);
        pending_candidates_.clear();
    }

    runtime::awaitable<void> finish() {
        const std::string reason = *end_reason_;
        log::info(kLog, "session ended: {}", reason);
        exchange::end_exchange(*in_.exchange);
        in_.sink->deliver_session_event(ports::event::Transfer{exchange::full_transfer_snapshot(*in_.exchange)});
        put(sig::Bye{.from = "viewer", .session_id = in_.session_id});
        // A close that stalls must not keep Ended from the window.
        auto closing = in_.pc->close();
        auto closed = co_await runtime::timeout(kCloseLimit, std::move(closing));
        if (!closed) log::warn(kLog, "the peer connection did not close in time");
        in_.sink->deliver_session_event(ports::event::Ended{reason});
        last_path_.reset();
        in_.path_relayed->store(false);
        pending_candidates_.clear();
        // The signalling task sends the bye queued above before it ends.
        in_.signaling.to_host = {};
        in_.tunnels.clear();
        reopen_.abort();
    }

    SessionLoopInputs in_;
    runtime::Instant started_at_;
    std::uint32_t resends_ = 0;
    bool answered_ = false;
    bool connected_ = false;
    bool signaling_open_ = true;
    std::vector<records::IceCandidateInit> pending_candidates_;
    std::optional<PathInfo> last_path_;
    PathWatch watch_;
    runtime::JoinHandle<void> reopen_;
    bool reopening_ = false;
    std::uint64_t reopen_attempt_ = 0;
    runtime::Sender<ReopenOutcome> reopen_sender_;
    runtime::Receiver<ReopenOutcome> reopen_results_;
    std::optional<records::SignalMessage> restart_offer_;
    std::optional<std::string> end_reason_;
    runtime::Instant connect_deadline_{};
};

}  // namespace

runtime::awaitable<void> run_session_loop(SessionLoopInputs inputs) {
    SessionLoop loop(std::move(inputs));
    co_await loop.run();
}

}  // namespace quillmarsh::viewer::session
