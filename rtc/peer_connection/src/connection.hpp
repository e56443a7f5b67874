#pragma once

// A peer connection of the stack around its core, whatever carries its datagrams: its control
// calls take the connection's lock, change the core, publish what that caused and wake whoever
// runs the core (the socket driver, or a simulated network).

#include <memory>
#include <mutex>

#include "peer_connection_core.hpp"
#include "quillmarsh/runtime/notify.hpp"

namespace quillmarsh::rtc::peer_connection {

struct ConnectionState {
    ConnectionState(PeerConnectionParts parts, ice::ServerAddresses servers, std::shared_ptr<const dtls::Certificate> certificate,
                    PeerConnectionCore::Sockets sockets, runtime::Sender<PeerEvent> sender)
        : core(std::move(parts), std::move(servers), std::move(certificate), std::move(sockets)), events(std::move(sender)) {}

    // With the lock held, after every change: the core's events go to the owner's queue, which
    // ends after the Closed state.
    void publish();

    std::mutex mutex;
    PeerConnectionCore core;
    runtime::Notify wake;         // whoever runs the core waits on it
    runtime::Notify runner_done;  // the runner let the last datagrams go
    std::optional<runtime::Sender<PeerEvent>> events;
};

// The runner's view of the core: the same calls, with the events published after each input.
class PublishingEndpoint final : public ice::DriverEndpoint {
public:
    explicit PublishingEndpoint(ConnectionState& state) : state_(state) {}
    void handle_receive(ice::SocketId socket, const net::SocketAddress& from, ice::ByteView bytes, Instant now) override;
    void handle_timeout(Instant now) override;
    std::optional<ice::Transmit> poll_transmit() override { return state_.core.poll_transmit(); }
    std::optional<Instant> poll_timeout() const override { return state_.core.poll_timeout(); }
    bool finished() const override { return state_.core.finished(); }

private:
    ConnectionState& state_;
};

struct Connection {
    std::shared_ptr<ConnectionState> state;
    std::shared_ptr<PeerConnection> pc;
};
// The state and its PeerConnection; `wake` is the runner's, shared with other connections or not.
Connection make_connection(PeerConnectionParts parts, ice::ServerAddresses servers,
                           std::shared_ptr<const dtls::Certificate> certificate, PeerConnectionCore::Sockets sockets,
                           runtime::Notify wake);

}  // namespace quillmarsh::rtc::peer_connection
