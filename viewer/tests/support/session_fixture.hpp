#pragma once

// A session under test: its set-up and tasks on the virtual clock, with a FakePeerConnection as
// the network, queues as the signalling connection and a sink that records what it is told.

#include <mutex>
#include <vector>

#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "session/peer_setup.hpp"

namespace quillmarsh::viewer::session::testing {

class RecordingSink final : public ports::SessionSink {
public:
    void deliver_access_unit(ports::AccessUnit unit) override {
        std::lock_guard lock(mutex);
        units.push_back(std::move(unit));
    }
    void deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t lost) override {
        std::lock_guard lock(mutex);
        audio_lost.push_back(lost);
    }
    void deliver_session_event(ports::SessionEvent event) override {
        std::lock_guard lock(mutex);
        events.push_back({runtime::now(), std::move(event)});
    }
    void deliver_control_message(records::ControlMessage message) override {
        std::lock_guard lock(mutex);
        control.push_back(std::move(message));
    }
    void report_unreachable(std::string text) override {
        std::lock_guard lock(mutex);
        unreachable.push_back(std::move(text));
    }

    // The events without the transfer updates.
    std::vector<ports::SessionEvent> story() const;
    std::optional<std::string> ended() const;
    template <class E>
    std::size_t count() const {
        std::lock_guard lock(mutex);
        return std::count_if(events.begin(), events.end(), [](const auto& e) { return std::holds_alternative<E>(e.second); });
    }

    mutable std::mutex mutex;
    std::vector<std::pair<runtime::Instant, ports::SessionEvent>> events;
    std::vector<ports::AccessUnit> units;
    std::vector<std::uint16_t> audio_lost;
    std::vector<records::ControlMessage> control;
    std::vector<std::string> unreachable;
};

struct SentSignal {
    runtime::Instant at;
    records::SignalMessage message;
};

struct SessionEnv {
    std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
    std::shared_ptr<rtc::peer_connection::FakePeerConnection> pc;
    std::optional<runtime::Sender<records::SignalMessage>> from_host;
    std::shared_ptr<std::vector<SentSignal>> sent = std::make_shared<std::vector<SentSignal>>();
    std::optional<StartedSession> session;
    // The viewer's peer connections come from here when set (a FakePeerConnection's otherwise).
    rtc::peer_connection::PeerConnectionFactory factory;
    std::vector<IceServer> ice_servers;
    std::vector<RelayTunnel> tunnels;
    // Handed to the session's signalling link.
    bool reopen_possible = false;
    SignalReopener reopen;
    runtime::Instant started_at{};

    // The first offer, or the last one with `latest`.
    std::string offer_sdp(bool latest = false) const;
    // Sends the answer of a host that accepts the offer (sending video and sound with `tracks`).
    void answer(bool tracks = false, bool latest = false);
    // A new signalling connection: what the session sends on it is recorded in `sent` as well, and
    // `from_host` feeds it from now on. Called on the runtime.
    signal::SignalChannel new_signaling();
    void host_says(records::SignalMessage message) const { (void)from_host->try_send(std::move(message)); }
};

inline constexpr std::uint32_t kVideoSsrc = 0x11223344;
inline constexpr std::uint32_t kAudioSsrc = 0x55667788;

SessionOptions test_options(bool hevc = false);

// Sets the session up; the outbound signals are recorded with their times. With `stall_close`
// the peer connection's close never returns.
runtime::awaitable<void> start_session(SessionEnv& env, SessionOptions options, bool stall_close = false);
// Waits (virtual time) until the session reported Ended, at most `limit`.
runtime::awaitable<void> until_ended(SessionEnv& env, runtime::Duration limit = std::chrono::seconds(60));

}  // namespace quillmarsh::viewer::session::testing
