#pragma once

// Runs a sans-I/O endpoint (an ICE agent, or a peer connection's core) over real UDP sockets as
// one task of the runtime: wait for a datagram, a wake-up or the endpoint's deadline, hand it in,
// send what comes out. Every clock read is the runtime's; Asio stays inside the driver's source.
//
//   auto driver = co_await Driver::bind(config);             // on a runtime task
//   agent.add_sockets((*driver)->local_sockets(), runtime::now());
//   co_await (*driver)->run(endpoint, mutex, wake);           // until endpoint.finished()
//   // elsewhere: { std::lock_guard lock(mutex); change the endpoint; }  wake.notify_one();

#include <memory>
#include <mutex>
#include <vector>

#include "quillmarsh/rtc/ice/agent.hpp"
#include "quillmarsh/rtc/net/udp_socket.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/queue.hpp"

namespace quillmarsh::rtc::ice {

struct DriverConfig {
    // Bound exactly as listed; empty: every interface, IPv4 and IPv6, on ports the system picks.
    // An address that cannot be bound is left out with a warning; none bound fails the start.
    std::vector<net::SocketAddress> bind;
    // Sees every socket the driver binds, the mDNS query socket included.
    net::SocketWrapper wrapper;
    // Binds one more socket for mDNS queries so that ".local" remote candidates resolve.
    bool resolve_mdns = true;
};

// What a driver runs. The driver holds the caller's mutex around every call.
class DriverEndpoint {
public:
    virtual ~DriverEndpoint() = default;
    virtual void handle_receive(SocketId socket, const net::SocketAddress& from, ByteView bytes, Instant now) = 0;
    virtual void handle_timeout(Instant now) = 0;
    virtual std::optional<Transmit> poll_transmit() = 0;
    virtual std::optional<Instant> poll_timeout() const = 0;
    // True once closed with nothing left to send: the driver then stops and closes its sockets.
    virtual bool finished() const = 0;
};

class Driver {
public:
    // Binds the sockets on the calling task's executor; fails with "could not start ICE: ...".
    static runtime::awaitable<Result<std::shared_ptr<Driver>>> bind(DriverConfig config);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    // The sockets' local addresses, in bind-list order (the mDNS socket last, when there is one).
    std::vector<net::SocketAddress> local_addresses() const;
    // The host sockets with the addresses their host candidates carry, for Agent::add_sockets.
    const std::vector<LocalSocket>& local_sockets() const { return locals_; }
    std::optional<SocketId> mdns_socket() const { return mdns_; }

    // Runs `endpoint` until it is finished, then closes the sockets. Whoever changes the endpoint
    // from outside (under `mutex`) calls wake.notify_one() afterwards.
    runtime::awaitable<void> run(DriverEndpoint& endpoint, std::mutex& mutex, runtime::Notify wake);
    void close();

    struct Inbound {
        SocketId socket = 0;
        net::Datagram datagram;
    };

private:
    Driver(std::vector<net::BoundSocket> sockets, bool mdns);
    void receive(SocketId id);
    void flush(DriverEndpoint& endpoint);

    std::vector<net::BoundSocket> sockets_;
    std::vector<LocalSocket> locals_;
    std::optional<SocketId> mdns_;
    std::shared_ptr<runtime::Sender<Inbound>> deliver_;
    runtime::Receiver<Inbound> inbound_;
};

}  // namespace quillmarsh::rtc::ice
