#include "session/connect_session.hpp"

#include <boost/asio/this_coro.hpp>

#include "quillmarsh/records/input.hpp"
#include "session/relay_servers.hpp"
#include "session/session_options.hpp"
#include "signal/signal_channel.hpp"
#include "signal/signal_reopen.hpp"
#include "signal/websocket_connector.hpp"

namespace quillmarsh::viewer::session {
namespace {

namespace pc = rtc::peer_connection;

runtime::awaitable<Result<std::unique_ptr<ports::Session>>> connect_through_port(grant::SessionGrant grant,
                                                                               ports::ConnectOptions options,
                                                                               std::shared_ptr<ports::SessionSink> sink,
                                                                               SessionNetwork network) {
    auto connecting = connect_session(std::move(grant), session_options(options), std::move(sink), std::move(network));
    auto started = co_await std::move(connecting);
    if (!started) co_return fail(std::move(started.error()));
    co_return std::make_unique<RunningSession>(std::move(*started));
}

}  // namespace

SessionNetwork live_network() {
    return SessionNetwork{.connector = signal::viewer_websocket_connector(), .factory = pc::create_peer_connection};
}

runtime::awaitable<Result<StartedSession>> connect_session(grant::SessionGrant grant, SessionOptions options,
                                                           std::shared_ptr<ports::SessionSink> sink, SessionNetwork network) {
    options.host_mute_default = grant.platform != grant::HostPlatform::Macos;
    auto cipher = signal::SignalCipher::create(grant);
    if (!cipher) co_return fail(std::move(cipher.error()));
    auto shared_cipher = std::make_shared<signal::SharedCipher>(std::move(*cipher));
    auto opening = signal::connect_signaling(network.connector, grant, shared_cipher);
    auto channel = co_await std::move(opening);
    if (!channel) co_return fail(std::move(channel.error()));

    const std::optional<signal::SignalHandle> handle = signal::SignalHandle{.grant = channel->grant, .cipher = channel->cipher};
    SignalReopener reopen;
    if (auto prepared = signal::prepare_signal_reopen(handle, network.connector)) {
        reopen = [call = std::move(*prepared)] { return signal::reopen_signaling(call); };
    }

    IcePlan plan = plan_ice_servers(grant.ice_servers);
    std::vector<IceServer> ice_servers = std::move(plan.direct);
    auto executor = co_await boost::asio::this_coro::executor;
    std::vector<RelayTunnel> started = turn_tunnel::start_relay_tunnels(plan.relays, executor);
    std::vector<RelayTunnel> tunnels = add_tunnel_servers(std::move(started), ice_servers);
    SetupInputs setup{.options = std::move(options),
                      .session_id = grant.session_id,
                      .ice_servers = std::move(ice_servers),
                      .tunnels = std::move(tunnels),
                      .signaling = SignalingLink{.to_host = std::move(channel->to_host),
                                                 .from_host = std::move(channel->from_host),
                                                 .reopen_possible = true,
                                                 .reopen = std::move(reopen)},
                      .sink = std::move(sink),
                      .factory = std::move(network.factory)};
    auto setting_up = setup_peer_connection(std::move(setup));
    co_return co_await std::move(setting_up);
}

void RunningSession::close_exchange() { exchange::end_exchange(*session_.exchange); }

void RunningSession::stop() { (void)session_.close.try_send(CloseRequest{}); }

void RunningSession::send_input(ports::InputMessage message) {
    auto event = records::read_input_message(message.value);
    if (event) (void)session_.input.try_send(std::move(*event));
}

void RunningSession::request_key_frame() { session_.live.keyframe_wanted->store(true); }

void RunningSession::apply_quality(const ports::QualityRequest& request) { apply_stream_request(session_.live, stream_request_from(request)); }

void RunningSession::set_codec_preference(bool force_h264) { session::set_codec_preference(session_.live, force_h264); }

void RunningSession::set_host_mute(bool on) {
    session_.live.shared->host_mute_wanted = on;
    if (session_.live.shared->host_mute_supported) (void)queue_control(session_.live, records::control::HostMute{.on = on});
}

void RunningSession::request_h264_fallback() { session::request_h264_fallback(session_.live); }

bool RunningSession::select_display(bool all, std::uint32_t index) { return session::select_display(session_.live, all, index); }

void RunningSession::send_control(records::ControlMessage message) { (void)queue_control(session_.live, std::move(message)); }

ports::ConnectSession connect_session_port(SessionNetwork network) {
    return [network](const ports::SessionGrant& grant, const ports::ConnectOptions& options,
                     std::shared_ptr<ports::SessionSink> sink) { return connect_through_port(grant, options, std::move(sink), network); };
}

}  // namespace quillmarsh::viewer::session
