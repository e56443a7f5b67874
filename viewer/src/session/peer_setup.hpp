#pragma once

// The viewer's half of opening a session, as the offerer: the stack's codecs, feedback and
// layers, the peer connection with two receive-only transceivers and four channels, hello and
// offer to the host, the first stream values, and the session's tasks.

#include <memory>
#include <string>
#include <vector>

#include "flexfec/flexfec_receiver.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/exchange_stand_in.hpp"
#include "session/input_channels.hpp"
#include "session/relay_servers.hpp"
#include "session/session_loop.hpp"
#include "session/session_options.hpp"
#include "session/shared_state.hpp"

namespace quillmarsh::viewer::session {

inline constexpr std::string_view kUserAgent = "QuillmarshClient/0.1.87 (windows)";

struct SetupInputs {
    SessionOptions options;
    std::string session_id;
    std::vector<IceServer> ice_servers;
    std::vector<RelayTunnel> tunnels;
    SignalingLink signaling;
    std::shared_ptr<ports::SessionSink> sink;
    rtc::peer_connection::PeerConnectionFactory factory;
};

// The running session as the window holds it.
struct StartedSession {
    LiveSession live;
    runtime::Sender<InputEvent> input;
    runtime::Sender<CloseRequest> close;
    std::shared_ptr<ExchangeState> exchange;
    flexfec::RecoveredCounter recovered;
};

struct FirstStreamValues {
    std::uint32_t height = 0;
    std::uint32_t fps = 1;
    std::uint32_t ceiling_kbps = kMinKbps;
    std::uint32_t target_kbps = kMinKbps;
};

FirstStreamValues first_stream_values(const SessionOptions& options);
// The stack's parts: codecs, feedback, extensions, the layers with the FlexFEC receiver outermost.
Result<rtc::peer_connection::PeerConnectionParts> media_parts(const SessionOptions& options, const std::vector<IceServer>& ice_servers,
                                                              const flexfec::RecoveredCounter& recovered);
records::SignalMessage hello_message(const SessionOptions& options, const std::string& session_id);
// "2560x1440@1.5", or the fallback without a display.
std::string display_label(const std::optional<records::ViewerDisplay>& display, std::string_view fallback);

runtime::awaitable<Result<StartedSession>> setup_peer_connection(SetupInputs inputs);

}  // namespace quillmarsh::viewer::session
