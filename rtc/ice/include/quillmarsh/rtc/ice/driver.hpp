#pragma once

// Runs an Agent over real UDP sockets on a Boost.Asio context: a receive loop per socket, one timer,
// and the agent's outputs drained after every input. Everything else lives in the sans-I/O Agent.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "quillmarsh/rtc/ice/agent.hpp"
#include "quillmarsh/rtc/net/udp_socket.hpp"

namespace quillmarsh::rtc::ice {

struct DriverConfig {
    AgentConfig agent;
    // Bound exactly as listed; empty: every interface, IPv4 and IPv6, on ports the system picks.
    // An address that cannot be bound is left out with a warning; none bound fails the start.
    std::vector<net::SocketAddress> bind;
    // Sees every socket the driver binds, the mDNS query socket included.
    net::SocketWrapper wrapper;
    // Binds one more socket for mDNS queries so that ".local" remote candidates resolve.
    bool resolve_mdns = true;
};

class Driver : public std::enable_shared_from_this<Driver> {
public:
    // Called on the context's thread, one event at a time, in the agent's order.
    using EventHandler = std::function<void(const Event&)>;

    // Binds the sockets and starts gathering on them.
    static Result<std::shared_ptr<Driver>> start(boost::asio::io_context& io, DriverConfig config, EventHandler handler);
    ~Driver();

    // The sockets' local addresses, in bind-list order (the mDNS socket last, when there is one).
    std::vector<net::SocketAddress> local_addresses() const;
    Credentials local_credentials() const;

    // These may be called from any thread; the work runs on the context.
    void set_remote_credentials(Credentials remote);
    void add_remote_candidate(Candidate candidate, std::optional<std::string> ufrag,
                              std::function<void(Result<void>)> done = nullptr);
    void end_of_remote_candidates();
    void restart(std::function<void(Credentials)> done);
    void send(Bytes bytes);
    void stats(std::function<void(AgentStats)> done);
    void close();

private:
    Driver(boost::asio::io_context& io, DriverConfig config, EventHandler handler);
    void receive(SocketId id);
    void pump();
    Instant now() const { return std::chrono::steady_clock::now(); }
    template <class F>
    void run(F&& work);

    boost::asio::strand<boost::asio::io_context::executor_type> strand_;
    boost::asio::steady_timer timer_;
    Agent agent_;
    EventHandler handler_;
    std::vector<net::BoundSocket> sockets_;
    mutable std::mutex credentials_mutex_;
    Credentials credentials_;
    bool closed_ = false;
};

}  // namespace quillmarsh::rtc::ice
