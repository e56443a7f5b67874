#pragma once

// Opens one session with a grant: sealed signalling, the relay tunnels, then the peer connection.

#include <memory>

#include "ports/session.hpp"
#include "quillmarsh/realtime/websocket.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "session/peer_setup.hpp"

namespace quillmarsh::viewer::session {

// What a session reaches the outside through; tests put fakes in.
struct SessionNetwork {
    std::shared_ptr<realtime::WebsocketConnector> connector;
    rtc::peer_connection::PeerConnectionFactory factory;
};

SessionNetwork live_network();

runtime::awaitable<Result<StartedSession>> connect_session(grant::SessionGrant grant, SessionOptions options,
                                                           std::shared_ptr<ports::SessionSink> sink, SessionNetwork network);

// The session as the headless start holds it.
class RunningSession final : public ports::Session {
public:
    explicit RunningSession(StartedSession session) : session_(std::move(session)) {}
    void close_exchange() override;
    void stop() override;
    // Read back into an input record for the session's input task; a message that does not read is dropped.
    void send_input(ports::InputMessage message) override;
    void request_key_frame() override;
    void apply_quality(const ports::QualityRequest& request) override;
    void set_codec_preference(bool force_h264) override;
    // Sent to the host only when it mutes on request.
    void set_host_mute(bool on) override;
    void request_h264_fallback() override;
    bool select_display(bool all, std::uint32_t index) override;
    void send_control(records::ControlMessage message) override;
    bool relayed() const override { return session_.live.path_relayed->load(); }
    std::shared_ptr<exchange::ExchangeState> exchange_state() const override { return session_.exchange; }
    const StartedSession& started() const { return session_; }

private:
    StartedSession session_;
};

// connect_session behind the program's port, on the live network.
ports::ConnectSession connect_session_port(SessionNetwork network = live_network());

}  // namespace quillmarsh::viewer::session
