#include "session/peer_setup.hpp"

#include <fmt/format.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/ice_interfaces/ice_interfaces.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "clipboard/sync_loop.hpp"
#include "session/control_channel.hpp"
#include "session/input_channels.hpp"
#include "session/quality_control.hpp"
#include "udp/large_buffers.hpp"

namespace quillmarsh::viewer::session {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};
// The interface choice is the window's.
constexpr log::Target kIceLog{"quillmarsh_client::win"};
namespace pc = rtc::peer_connection;
namespace sig = records::signal;
using namespace std::chrono_literals;

pc::RtpCodecParameters codec(const char* mime, std::uint32_t rate, std::uint16_t channels, const char* fmtp, std::uint8_t pt) {
    return pc::RtpCodecParameters{pc::RtpCodecCapability{mime, rate, channels, fmtp, {}}, pt};
}

}  // namespace

FirstStreamValues first_stream_values(const SessionOptions& o) {
    FirstStreamValues v;
    v.height = request_height(o.request, o.standard_height, o.native_height);
    v.fps = request_fps(o.request, o.fps_limit);
    std::uint32_t ceiling = std::min<std::uint32_t>(ladder_kbps(v.height, v.fps), 100000);
    if (o.request.bitrate_kbps) ceiling = std::min(ceiling, *o.request.bitrate_kbps);
    v.ceiling_kbps = std::max(std::min(ceiling, o.max_kbps), kMinKbps);
    v.target_kbps = first_target_kbps(v.ceiling_kbps);
    return v;
}

Result<pc::PeerConnectionParts> media_parts(const SessionOptions& o, const std::vector<IceServer>& ice_servers,
                                            const flexfec::RecoveredCounter& recovered) {
    pc::PeerConnectionParts parts;
    auto& media = parts.media;
    auto h264 = codec("video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", 102);
    if (auto ok = media.register_codec(h264, pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    if (o.hevc_offered) {
        auto h265 = codec("video/H265", 90000, 0, "level-id=180;profile-id=1;tier-flag=0;tx-mode=SRST", 98);
        if (auto ok = media.register_codec(h265, pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    }
    auto opus = codec("audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", 111);
    if (auto ok = media.register_codec(opus, pc::MediaKind::Audio); !ok) return fail(std::move(ok.error()));
    pc::configure_nack(media, parts.interceptors,
                       rtc::rtp::NackGenerator::Config{.log_size = 512, .interval = 20ms, .skip_last = 0, .max_nacks_per_packet = 10});
    pc::configure_rtcp_reports(parts.interceptors);
    for (auto uri : {rtc::rtp::kMidUri, rtc::rtp::kRtpStreamIdUri, rtc::rtp::kRepairedRtpStreamIdUri}) {
        if (auto ok = media.register_header_extension(std::string(uri), pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    }
    if (auto ok = pc::configure_twcc(media, parts.interceptors, 100ms); !ok) return fail(std::move(ok.error()));
    if (auto ok = media.register_codec(codec("video/flexfec-03", 90000, 0, "repair-window=10000000", flexfec::kRepairPayloadType),
                                       pc::MediaKind::Video);
        !ok) {
        return fail(std::move(ok.error()));
    }
    parts.interceptors.add([recovered] { return std::make_unique<flexfec::FlexFecReceiver>(recovered); });

    if (!o.stun_urls.empty()) parts.configuration.ice_servers.push_back(IceServer{.urls = o.stun_urls});
    parts.configuration.ice_servers.insert(parts.configuration.ice_servers.end(), ice_servers.begin(), ice_servers.end());
    parts.settings.srtp_replay_window = 4096;
    parts.settings.mdns_mode = pc::MdnsMode::QueryOnly;
    parts.settings.mdns_query_timeout = 5s;
    // Without a bind address from the command line: every interface but other cards on the routed network.
    parts.settings.bind_addresses = o.bind ? std::vector<std::string>{*o.bind} : ice_interfaces::filter_usable_ice_interfaces(kIceLog);
    return parts;
}

records::SignalMessage hello_message(const SessionOptions& o, const std::string& session_id) {
    records::ViewerCapabilities caps{.max_fps = o.fps_limit,
                                     .max_height = std::max(o.standard_height, o.native_height),
                                     .codecs = o.hevc_offered ? std::vector<std::string>{"video/H265", "video/H264"}
                                                              : std::vector<std::string>{"video/H264"},
                                     .user_agent = std::string(kUserAgent),
                                     .local_cursor = true,
                                     .display = o.display,
                                     .window = o.window};
    return sig::Hello{.from = "viewer", .session_id = session_id, .caps = std::move(caps)};
}

std::string display_label(const std::optional<records::ViewerDisplay>& display, std::string_view fallback) {
    if (!display) return std::string(fallback);
    return fmt::format("{}x{}@{}", display->width, display->height, display->scale);
}

runtime::awaitable<Result<StartedSession>> setup_peer_connection(SetupInputs in) {
    const SessionOptions& o = in.options;
    auto recovered = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto parts = media_parts(o, in.ice_servers, recovered);
    if (!parts) co_return fail(std::move(parts.error()));
    parts->settings.socket_wrapper = udp::LargeBuffers().socket_wrapper();
    if (!in.ice_servers.empty()) {
        std::vector<bool> tls;
        for (const auto& tunnel : in.tunnels) tls.push_back(tunnel.target.tls);
        log::info(kLog, "relay available ({} TURN server{} over {}), used only without a direct path", in.ice_servers.size(),
                  in.ice_servers.size() == 1 ? "" : "s", relay_transports_label(in.ice_servers.size(), tls));
    }
    RelayTunnelUrls tunnel_urls = turn_tunnel::relay_ice_urls(in.tunnels);

    auto creating = in.factory(std::move(*parts));
    auto created = co_await std::move(creating);
    if (!created) co_return fail(std::move(created.error()));
    std::shared_ptr<pc::PeerConnection> peer = std::move(*created);

    for (auto kind : {pc::MediaKind::Video, pc::MediaKind::Audio}) {
        if (auto added = peer->add_transceiver(kind, pc::TransceiverInit{.direction = rtc::sdp::Direction::RecvOnly}); !added) {
            co_return fail(std::move(added.error()));
        }
    }
    auto exchange_channel = peer->create_data_channel("exchange", {.ordered = true});
    if (!exchange_channel) co_return fail(std::move(exchange_channel.error()));
    // The exchange state exists before any other channel.
    auto [notice_tx, notice_rx] = runtime::unbounded<exchange::ClipboardNotice>();
    std::shared_ptr<exchange::ExchangeState> exchange = exchange::create_exchange_state(*exchange_channel, std::move(notice_tx));
    exchange::SnapshotSubscription snapshots = exchange::subscribe_transfer_snapshots(exchange);
    std::shared_ptr<clipboard::LocalClipboardAccess> local_clipboard = in.local_clipboard ? in.local_clipboard() : nullptr;
    runtime::spawn(clipboard::clipboard_sync_task(exchange, std::move(notice_rx), std::move(local_clipboard))).detach();
    auto motion = peer->create_data_channel("motion-v1", {.ordered = false, .max_retransmits = 0});
    if (!motion) co_return fail(std::move(motion.error()));
    auto input = peer->create_data_channel("input", {.ordered = true});
    if (!input) co_return fail(std::move(input.error()));
    auto control = peer->create_data_channel("control", {.ordered = true});
    if (!control) co_return fail(std::move(control.error()));

    const records::SignalMessage hello = hello_message(o, in.session_id);
    // The queue is unbounded: a send fails only once signalling has ended.
    auto sending_hello = in.signaling.to_host.send(hello);
    auto hello_queued = co_await std::move(sending_hello);
    if (!hello_queued) co_return fail(std::move(hello_queued.error()));
    auto offer = peer->create_offer();
    if (!offer) co_return fail(std::move(offer.error()));
    const std::string offer_sdp = offer->sdp;
    if (auto set = peer->set_local_description(std::move(*offer)); !set) co_return fail(std::move(set.error()));
    const records::SignalMessage offer_message = sig::Offer{.from = "viewer", .session_id = in.session_id, .sdp = offer_sdp};
    auto sending_offer = in.signaling.to_host.send(offer_message);
    auto offer_queued = co_await std::move(sending_offer);
    if (!offer_queued) co_return fail(std::move(offer_queued.error()));
    const runtime::Instant sent_at = runtime::now();
    log::info(kLog, "hello and offer sent (display {})", display_label(o.display, "not matched"));

    const FirstStreamValues first = first_stream_values(o);
    auto [control_tx, control_rx] = runtime::unbounded<records::ControlMessage>();
    LiveSession live{.standard_height = o.standard_height,
                     .native_height = o.native_height,
                     .fps_limit = o.fps_limit,
                     .hevc_offered = o.hevc_offered,
                     .control_out = control_tx,
                     .sink = in.sink};
    live.requested_height->store(first.height);
    live.requested_kbps->store(first.target_kbps);
    SessionShared& shared = *live.shared;
    shared.fps = first.fps;
    shared.bitrate_cap = o.request.bitrate_kbps.value_or(kUnknown);
    shared.height_cap = first.height;
    shared.request = o.request;
    shared.adaptive_resolution = o.request.adaptive && o.request.resolution != StreamRequest::Resolution::Fixed;
    shared.host_mute_wanted = o.request.mute_host;
    shared.force_h264 = o.force_h264;
    auto round_trip = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto frame_age = std::make_shared<std::atomic<std::uint32_t>>(kUnknown);
    auto [input_tx, input_rx] = runtime::unbounded<InputEvent>();
    auto [end_tx, end_rx] = runtime::unbounded<std::string>();
    auto [close_tx, close_rx] = runtime::unbounded<CloseRequest>();

    ChannelOpenings openings;
    ChannelFeed input_feed = feed_channel(*input, openings);
    ChannelFeed motion_feed = feed_channel(*motion, openings);
    ChannelFeed control_feed = feed_channel(*control, openings);
    runtime::spawn(input_channels_task(InputInputs{.input = std::move(input_feed),
                                                   .motion = std::move(motion_feed),
                                                   .window_input = std::move(input_rx),
                                                   .sink = in.sink,
                                                   .end = std::move(end_tx),
                                                   .shared = live.shared}))
        .detach();
    runtime::spawn(run_control_channel(ControlInputs{.hevc_offered = o.hevc_offered,
                                                     .host_mute_default = o.host_mute_default,
                                                     .first_target_kbps = first.target_kbps,
                                                     .control = std::move(control_feed),
                                                     .control_out = std::move(control_rx),
                                                     .sink = in.sink,
                                                     .round_trip_tenths_ms = round_trip,
                                                     .host_frame_age_tenths_ms = frame_age,
                                                     .shared = live.shared}))
        .detach();
    VideoContext video{.quality = std::make_unique<QualityController>(live, o.max_kbps, first.ceiling_kbps),
                       .hevc_offered = o.hevc_offered,
                       .round_trip_tenths_ms = round_trip,
                       .host_frame_age_tenths_ms = frame_age,
                       .keyframe_wanted = live.keyframe_wanted,
                       .recovered_counter = recovered,
                       .requested_kbps = live.requested_kbps};
    runtime::spawn(run_session_loop(SessionLoopInputs{.pc = peer,
                                                      .hello = hello,
                                                      .offer = offer_message,
                                                      .hello_sent_at = sent_at,
                                                      .session_id = in.session_id,
                                                      .signaling = std::move(in.signaling),
                                                      .tunnels = std::move(in.tunnels),
                                                      .path_relayed = live.path_relayed,
                                                      .tunnel_urls = std::move(tunnel_urls),
                                                      .sink = in.sink,
                                                      .exchange = exchange,
                                                      .snapshots = std::move(snapshots),
                                                      .close = std::move(close_rx),
                                                      .input_ended = std::move(end_rx),
                                                      .openings = std::move(openings),
                                                      .video = std::move(video)}))
        .detach();
    co_return StartedSession{.live = std::move(live),
                             .input = std::move(input_tx),
                             .close = std::move(close_tx),
                             .exchange = std::move(exchange),
                             .recovered = std::move(recovered)};
}

}  // namespace quillmarsh::viewer::session
