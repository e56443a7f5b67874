#pragma once

// A viewer for end-to-end tests on our peer connection: it joins a computer's realtime channel,
// seals what it says with a grant the backend made, offers as the viewer program does (video and
// audio received only; "exchange", "motion-v1", "input" and "control" in that order), answers the
// host's answer and candidates, and trickles its own. The test sees the host's signals, the
// channels and what arrives on them, and the remote tracks; later tests read the tracks' RTP or
// the peer connection themselves. Everything runs on a runtime of the viewer's own; every member
// may be called from the test's thread.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/realtime/websocket.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::test_support {

// The channel of one computer and a session the backend granted on it.
struct ViewerGrant {
    std::string realtime_url;  // the realtime service's origin
    std::string anon_key;
    std::string channel;  // the device's signalling channel, without "realtime:"
    std::string ca_pem;   // the backend's authority, trusted besides the built-in roots
    std::string session_id;
    local_backend::SessionTicket ticket;

    // A grant for `device` with the backend's test ticket key, good for a minute unless told otherwise.
    static Result<ViewerGrant> issue(local_backend::LocalBackend& backend, const local_backend::Device& device,
                                     std::string session_id, std::chrono::seconds lifetime = std::chrono::minutes(1));

    // A message of this session sealed as the viewer seals it, with its number; hello and offer carry the ticket.
    Result<json::Value> seal(const records::SignalMessage& message, std::uint64_t seq) const;
};

// The data channels of the viewer's offer, in the order it creates them.
inline constexpr std::string_view kViewerChannels[] = {"exchange", "motion-v1", "input", "control"};

struct TestViewerOptions {
    // The local UDP address; empty leaves it to the stack (any IPv4 address, no loopback).
    std::string bind;
    std::vector<std::string> stun_urls;
    // Sees each UDP socket the peer connection binds and may stand in for it: a test's tap on the live path.
    rtc::net::SocketWrapper socket_wrapper;
    // What the hello says: by default H.264, local cursor, 1080 lines at 60 frames per second.
    records::ViewerCapabilities caps{.max_fps = 60,
                                     .max_height = 1080,
                                     .codecs = {"video/H264"},
                                     .user_agent = "QuillmarshClient/0.1.87 (windows)",
                                     .local_cursor = true};
};

class TestViewer {
public:
    using Options = TestViewerOptions;

    // Joins the grant's channel; nothing is said yet.
    static Result<std::unique_ptr<TestViewer>> join(ViewerGrant grant, Options options = {});
    ~TestViewer();
    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    // The viewer's hello with the options' capabilities.
    records::SignalMessage hello() const;
    records::SignalMessage bye() const;
    // Seals a message for the host (hello and offer with the ticket) and broadcasts it.
    Result<void> send(const records::SignalMessage& message);
    // Broadcasts an envelope as it is, sealed by any grant: a capture replayed, or other sessions' messages.
    Result<void> broadcast(const json::Value& envelope);
    // Hello, then the offer of a new peer connection; the candidates follow as they are gathered.
    Result<void> offer();

    // The host's next message of this session (each once, in order); none when `patience` passes.
    std::optional<records::SignalMessage> next_signal(std::chrono::milliseconds patience);
    // The host's candidate lines received so far.
    std::vector<std::string> host_candidates() const;

    // True once every channel of the offer is open, within `patience`.
    bool wait_channels_open(std::chrono::milliseconds patience);
    std::shared_ptr<rtc::peer_connection::DataChannel> channel(std::string_view label) const;
    // The next message that arrived on a channel, as text; none when `patience` passes.
    std::optional<std::string> next_message(std::string_view label, std::chrono::milliseconds patience);
    std::vector<rtc::peer_connection::TrackAdded> remote_tracks() const;
    rtc::peer_connection::PeerConnectionState connection_state() const;
    // What went wrong on the viewer's side, in order (refused candidates, a bad answer, ...).
    std::vector<std::string> errors() const;

    const std::string& session_id() const { return grant_.session_id; }
    // Null before offer().
    std::shared_ptr<rtc::peer_connection::PeerConnection> peer() const { return peer_; }

private:
    struct Channel;
    TestViewer(ViewerGrant grant, Options options);
    runtime::awaitable<Result<void>> open_channel();
    Result<void> create_peer();
    Result<void> queue_text(std::string text);
    void on_frame(const std::string& text);
    void on_host_message(records::SignalMessage message);
    void on_peer_event(rtc::peer_connection::PeerEvent event);
    void note_error(std::string error);
    static runtime::awaitable<void> read_frames(TestViewer* viewer);
    static runtime::awaitable<void> write_frames(TestViewer* viewer, runtime::Receiver<std::string> texts);
    static runtime::awaitable<void> follow_peer(TestViewer* viewer);
    static runtime::awaitable<void> read_channel(TestViewer* viewer, std::shared_ptr<rtc::peer_connection::DataChannel> channel);
    template <class Ready>
    bool wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds patience, Ready ready);

    ViewerGrant grant_;
    Options options_;
    std::string topic_;
    std::vector<std::uint8_t> key_;
    std::uint64_t next_seq_ = 1;  // under mutex_
    std::uint64_t next_ref_ = 2;  // frame references after the join's; under mutex_
    std::shared_ptr<realtime::WebsocketConnection> connection_;
    std::optional<runtime::Sender<std::string>> frames_out_;
    std::shared_ptr<rtc::peer_connection::PeerConnection> peer_;
    std::vector<runtime::JoinHandle<void>> tasks_;  // only the test's thread touches it

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<records::SignalMessage> signals_;
    std::vector<std::string> host_candidates_;
    std::map<std::string, std::shared_ptr<rtc::peer_connection::DataChannel>, std::less<>> channels_;
    std::set<std::string> open_;
    std::map<std::string, std::deque<std::string>, std::less<>> inbox_;
    std::vector<rtc::peer_connection::TrackAdded> tracks_;
    rtc::peer_connection::PeerConnectionState state_ = rtc::peer_connection::PeerConnectionState::New;
    std::vector<std::string> errors_;
    // Last, so that its tasks are gone before what they use.
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 2}};
};

}  // namespace quillmarsh::test_support
