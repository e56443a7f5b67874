#pragma once

// The session's main loop: from hello and offer to the end reason. It waits for the answer,
// resends hello and offer while none came, trades candidates, follows the connection state,
// reports the path and transfers, starts the track tasks, recovers a lost path by ICE restart,
// and ends the session once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/session.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "session/channel_events.hpp"
#include "exchange/exchange_state.hpp"
#include "session/path_info.hpp"
#include "session/relay_servers.hpp"
#include "session/video_track.hpp"
#include "signal/signal_channel.hpp"

namespace quillmarsh::viewer::session {

inline constexpr std::chrono::seconds kConnectLimit{25};
inline constexpr std::size_t kMostEarlyCandidates = 256;
// How long the ending waits for the peer connection to close before it reports Ended anyway.
inline constexpr std::chrono::seconds kCloseLimit{2};
// The end reason when the host answers no ICE restart over a channel that opened.
inline constexpr std::string_view kHostLostSessionText =
    "Connection closed: the host did not answer the reconnect (it may have restarted)";

struct CloseRequest {};

// Opens signalling again with the first connection's grant and cipher, within its time limit.
using SignalReopener = std::function<runtime::awaitable<Result<signal::SignalChannel>>()>;

// The signalling connection as the session loop uses it.
struct SignalingLink {
    runtime::Sender<records::SignalMessage> to_host;
    runtime::Receiver<records::SignalMessage> from_host;
    bool reopen_possible = false;
    // None when the connection's settings are gone: a lost path then waits for the give-up.
    SignalReopener reopen;
};

struct SessionLoopInputs {
    std::shared_ptr<rtc::peer_connection::PeerConnection> pc;
    records::SignalMessage hello;
    records::SignalMessage offer;
    runtime::Instant hello_sent_at{};
    std::string session_id;
    SignalingLink signaling;
    std::vector<RelayTunnel> tunnels;
    std::shared_ptr<std::atomic<bool>> path_relayed = std::make_shared<std::atomic<bool>>(false);
    RelayTunnelUrls tunnel_urls;
    std::shared_ptr<ports::SessionSink> sink;
    std::shared_ptr<exchange::ExchangeState> exchange;
    // Snapshots of the exchange for the window: pushed on each visible change, fresh every 200 ms.
    exchange::SnapshotSubscription snapshots;
    runtime::Receiver<CloseRequest> close;
    runtime::Receiver<std::string> input_ended;
    ChannelOpenings openings;
    std::optional<VideoContext> video;
};

runtime::awaitable<void> run_session_loop(SessionLoopInputs inputs);

}  // namespace quillmarsh::viewer::session
