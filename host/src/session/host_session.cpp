#include "session/host_session.hpp"

#include <cstdlib>

#include "encoder_load/encoder_limits.hpp"
#include "ports/audio.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/records/control_values.hpp"
#include "quillmarsh/runtime/blocking.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "exchange/exchange_channel_task.hpp"
#include "input/secure_desktop.hpp"
#include "session/input_channels.hpp"
#include "session/session_support.hpp"
#include "session/session_teardown.hpp"
#include "session/stream_task.hpp"
#include "session/connection_watch.hpp"

namespace quillmarsh::host::session {
namespace {

namespace pc = rtc::peer_connection;
inline constexpr log::Target kLog{"quillmarsh_host::session"};

constexpr std::uint32_t kRefreshFloorHz = 24;
constexpr std::uint32_t kInitialBitrateCeiling = 8000;

std::uint32_t random_ssrc() {
    std::uint8_t bytes[4];
    crypto::random_bytes(bytes);
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) | bytes[3];
}

runtime::awaitable<void> tell_input_a_session_starts(std::shared_ptr<input::InputService> input) {
    auto started = input->request(false);
    (void)co_await runtime::timeout(kSessionStartReplyWait, std::move(started));
    input->set_motion_value(0);
}

runtime::awaitable<void> no_monitor() { co_return; }

struct MediaTracks {
    std::shared_ptr<pc::LocalTrack> track;
    std::shared_ptr<pc::RtpSender> sender;
};

Result<MediaTracks> add_track(pc::PeerConnection& peer, pc::TrackInit init) {
    auto track = std::make_shared<pc::LocalTrack>(std::move(init));
    auto sender = peer.add_track(track);
    if (!sender) return fail(std::move(sender.error()));
    return MediaTracks{track, *sender};
}

}  // namespace

HostSession::~HostSession() { drop_host_session(*this); }

records::ViewerCapabilities adjust_caps(records::ViewerCapabilities caps) {
    if (caps.display && caps.display->refresh >= kRefreshFloorHz) caps.max_fps = std::min(caps.max_fps, caps.display->refresh);
    caps.local_cursor = caps.local_cursor && ports::cursor_exclusion_supported();
    return caps;
}

void initial_targets(StreamControls& controls, const records::ViewerCapabilities& caps, const HostLimits& limits) {
    controls.target_fps = std::max(1u, std::min(caps.max_fps, std::max(1u, limits.max_fps)));
    controls.target_height = records::clamp_height(std::min(limits.max_height, caps.max_height), limits.max_height);
    controls.target_kbps =
        records::clamp_bitrate_kbps(std::min(limits.max_bitrate_kbps, kInitialBitrateCeiling), limits.max_bitrate_kbps);
}

runtime::awaitable<Result<std::unique_ptr<HostSession>>> start_session(const SessionServices& services,
                                                                       records::ViewerCapabilities caps,
                                                                       std::string session_id, HostLimits limits,
                                                                       runtime::Sender<records::SignalMessage> signal_outbox,
                                                                       runtime::Sender<std::string> session_end,
                                                                       std::shared_ptr<input::InputService> input) {
    auto session = std::make_unique<HostSession>();
    session->caps = adjust_caps(std::move(caps));
    session->session_id = std::move(session_id);
    session->limits = limits;
    session->signal_outbox = std::move(signal_outbox);
    session->session_end = std::move(session_end);
    session->input = std::move(input);

    const std::uint32_t video_ssrc = random_ssrc();
    const LossProtectionInputs protection{video_ssrc, limits.max_bitrate_kbps, session->controls};
    auto media = build_media_setup(limits.encoder, services.switches(), services.loss_protection, protection);
    if (!media) co_return fail(std::move(media.error()));

    pc::PeerConnectionParts parts;
    // An entry without URLs is refused by the connection, so an empty STUN setting gives none.
    if (!services.stun_urls.empty()) parts.configuration.ice_servers.push_back(pc::IceServer{.urls = services.stun_urls});
    session->udp_port_claim = co_await claim_host_port(*services.port_state, services.port_probes);
    if (session->udp_port_claim) session->announcement = announcement_for(*services.port_state, session->udp_port_claim->address);
    parts.settings.bind_addresses = services.bind_addresses();
    if (session->udp_port_claim) parts.settings.bind_addresses.push_back(session->udp_port_claim->address.to_string());
    parts.media = media->media;
    parts.interceptors = media->interceptors;

    auto peer = co_await services.create_peer(std::move(parts));
    if (!peer) co_return fail(std::move(peer.error()));
    session->peer = *peer;
    auto video = add_track(*session->peer, pc::TrackInit{.kind = pc::MediaKind::Video, .id = "screen", .stream_id = "quillmarsh",
                                                         .label = "Quillmarsh screen", .codec = media->h264.capability,
                                                         .ssrc = video_ssrc});
    if (!video) co_return fail(std::move(video.error()));
    auto audio = add_track(*session->peer, pc::TrackInit{.kind = pc::MediaKind::Audio, .id = "audio", .stream_id = "quillmarsh",
                                                         .label = "Quillmarsh audio", .codec = media->opus.capability,
                                                         .ssrc = random_ssrc()});
    if (!audio) co_return fail(std::move(audio.error()));
    session->video_track = video->track;
    session->video_sender = video->sender;
    session->audio_track = audio->track;
    session->audio_sender = audio->sender;

    initial_targets(*session->controls, session->caps, limits);
    session->controls->limits_store = encoder_load::limits_store();
    co_await tell_input_a_session_starts(session->input);
    ports::host_mute_requested().store(false);
    runtime::spawn(establish_watchdog(session->session_id, kEstablishTimeout, session->connection_phase,
                                      session->session_ending, session->session_end))
        .detach();
    co_return std::move(session);
}

runtime::awaitable<void> add_remote_candidate(HostSession& session, records::IceCandidateInit candidate) {
    if (!session.remote_offer_applied) {
        if (session.pending_remote_candidates.size() < kMostPendingCandidates) {
            session.pending_remote_candidates.push_back(std::move(candidate));
        }
        co_return;
    }
    auto added = session.peer->add_ice_candidate(pc::IceCandidateInit{.candidate = std::move(candidate.candidate),
                                                                      .sdp_mid = std::move(candidate.sdp_mid),
                                                                      .sdp_mline_index = candidate.sdp_m_line_index,
                                                                      .username_fragment = std::move(candidate.username_fragment)});
    if (!added) log::debug(kLog, "ignoring ICE candidate: {}", added.error());
}

runtime::awaitable<void> apply_pending_candidates(HostSession& session) {
    session.remote_offer_applied = true;
    auto kept = std::exchange(session.pending_remote_candidates, {});
    for (auto& candidate : kept) co_await add_remote_candidate(session, std::move(candidate));
}

runtime::awaitable<void> close_session(HostSession& session) {
    session.session_ending->store(true);
    if (session.input) session.input->wake();
    if (session.peer) {
        auto closing = session.peer->close();
        (void)co_await runtime::timeout(kPeerCloseLimit, std::move(closing));
    }
    auto display = session.session_display;
    try {
        auto restoring = runtime::blocking([display] { restore_display_job(display); });
        co_await std::move(restoring);
    } catch (const std::exception&) {
        // The restore reports its own failure.
    }
    if (session.input) session.input->release_held();
}

void start_event_loop(HostSession& session, const SessionServices& services) {
    auto controls = session.controls;
    auto ending = session.session_ending;
    auto display = session.session_display;
    auto control_watch = std::make_shared<ControlChannelWatch>(runtime::watch<std::optional<ChannelHandle>>(std::nullopt).first);
    std::weak_ptr<pc::PeerConnection> weak_peer = session.peer;
    const std::string id = session.session_id;
    auto video_channel = std::make_shared<VideoChannelState>();
    ControlChannelInputs control{.session_id = id,
                                 .session_end = session.session_end,
                                 .caps = session.caps,
                                 .limits = session.limits,
                                 .controls = controls,
                                 .session_display = display,
                                 .input = session.input,
                                 .video_channel = video_channel,
                                 .displays = services.displays,
                                 .controllers_available = services.controllers_available,
                                 .secure_desktop = input::is_secure_desktop,
                                 .packaged = services.packaged && services.packaged()};
    const InputChannelInputs input_channel{.session_id = id,
                                           .input = session.input,
                                           .motion = std::make_shared<MotionState>(),
                                           .session_ending = ending};
    const StreamInputs stream{.controls = controls,
                              .caps = session.caps,
                              .limits = session.limits,
                              .session_ending = ending,
                              .connection_phase = session.connection_phase,
                              .control_watch = control_watch,
                              .video_channel = video_channel,
                              .video_track = session.video_track,
                              .video_sender = session.video_sender,
                              .audio_track = session.audio_track,
                              .audio_sender = session.audio_sender,
                              .displays = services.displays,
                              .session_display = display,
                              .input = session.input,
                              .machine = default_stream_machine()};
    SessionTasks tasks{
        .input = [input_channel](ChannelHandle channel) {
            InputChannelInputs inputs = input_channel;
            inputs.channel = std::move(channel);
            return input_data_channel_task(std::move(inputs));
        },
        .control = [control](ChannelHandle channel) {
            ControlChannelInputs inputs = control;
            inputs.channel = std::move(channel);
            return control_channel_task(std::move(inputs));
        },
        .exchange = [input = session.input, path = controls->path](ChannelHandle channel) {
            exchange::ExchangeChannelInputs inputs{.channel = std::move(channel), .input = input};
            inputs.path_rate_limit = [path] { return path->rate_limit_while_queueing(runtime::now()); };
            return exchange::exchange_channel_task(std::move(inputs));
        },
        .video_channel = [video_channel, controls](ChannelHandle channel) {
            return video_channel_watch_task(std::move(channel), video_channel, controls->keyframe_requested);
        },
        .motion = [input_channel](ChannelHandle channel) {
            InputChannelInputs inputs = input_channel;
            inputs.channel = std::move(channel);
            return motion_channel_task(std::move(inputs));
        },
        .stream = [stream] { return stream_task(stream); },
        .monitor = [weak_peer, id](bool after_reconnect) {
            auto peer = weak_peer.lock();
            if (!peer) return no_monitor();  // the connection is gone: nothing to watch
            StatsSource stats = [peer] { return peer->get_stats(); };
            return connection_monitor(id, std::move(stats), after_reconnect);
        },
    };
    PeerEventInputs inputs{.session_id = id,
                           .peer = session.peer,
                           .signal_outbox = session.signal_outbox,
                           .session_end = session.session_end,
                           .connection_phase = session.connection_phase,
                           .session_ending = ending,
                           .input = session.input,
                           .control_watch = std::move(control_watch),
                           .video_channel = video_channel,
                           .session_display = display,
                           .controls = controls,
                           .announcement = session.announcement,
                           .tasks = std::move(tasks)};
    session.event_loop_task = runtime::spawn(peer_event_task(std::move(inputs)));
}

}  // namespace quillmarsh::host::session
