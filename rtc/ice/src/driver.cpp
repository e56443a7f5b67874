#include "quillmarsh/rtc/ice/driver.hpp"

#include <boost/asio/post.hpp>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/net/interfaces.hpp"

namespace quillmarsh::rtc::ice {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::ice"};

}  // namespace

Driver::Driver(boost::asio::io_context& io, DriverConfig config, EventHandler handler)
    : strand_(boost::asio::make_strand(io)),
      timer_(strand_),
      agent_(std::move(config.agent)),
      handler_(std::move(handler)),
      credentials_(agent_.local_credentials()) {}

Driver::~Driver() {
    for (auto& s : sockets_) s.socket->close();
}

Result<std::shared_ptr<Driver>> Driver::start(boost::asio::io_context& io, DriverConfig config, EventHandler handler) {
    std::vector<net::SocketAddress> list = config.bind;
    if (list.empty())
        list = {net::SocketAddress{net::IpAddress::any(net::Family::V4), 0},
                net::SocketAddress{net::IpAddress::any(net::Family::V6), 0}};
    // An address the machine cannot bind (no IPv6, a port taken meanwhile) is left out, not fatal.
    auto sockets = net::bind_udp_sockets(io, list, config.wrapper, net::OnBindFailure::Skip);
    if (!sockets) return fail(std::move(sockets.error()).context("could not start ICE"));
    bool mdns = false;
    if (config.resolve_mdns) {
        const net::SocketAddress any{net::IpAddress::any(net::Family::V4), 0};
        auto query_socket = net::bind_udp_sockets(io, std::span(&any, 1), config.wrapper, net::OnBindFailure::Skip);
        if (query_socket) {
            sockets->push_back(std::move(query_socket->front()));
            mdns = true;
        }
    }
    std::shared_ptr<Driver> driver(new Driver(io, std::move(config), std::move(handler)));
    driver->sockets_ = std::move(*sockets);

    auto interfaces = net::local_interface_addresses();
    auto now = driver->now();
    std::size_t host_sockets = driver->sockets_.size() - (mdns ? 1 : 0);
    std::vector<LocalSocket> locals;
    for (std::size_t i = 0; i < host_sockets; ++i) {
        const auto& local = driver->sockets_[i].local;
        locals.push_back({static_cast<SocketId>(i), local, net::host_addresses_for(local.ip, interfaces)});
    }
    driver->agent_.add_sockets(locals, now);
    if (mdns) driver->agent_.set_mdns_socket(static_cast<SocketId>(host_sockets));
    boost::asio::post(driver->strand_, [driver] {
        for (std::size_t i = 0; i < driver->sockets_.size(); ++i) driver->receive(static_cast<SocketId>(i));
        driver->pump();
    });
    return driver;
}

std::vector<net::SocketAddress> Driver::local_addresses() const {
    std::vector<net::SocketAddress> out;
    for (const auto& s : sockets_) out.push_back(s.local);
    return out;
}

Credentials Driver::local_credentials() const {
    std::lock_guard lock(credentials_mutex_);
    return credentials_;
}

template <class F>
void Driver::run(F&& work) {
    boost::asio::post(strand_, [self = shared_from_this(), work = std::forward<F>(work)]() mutable {
        if (self->closed_) return;
        work();
        self->pump();
    });
}

void Driver::set_remote_credentials(Credentials remote) {
    run([this, remote = std::move(remote)] { agent_.set_remote_credentials(remote, now()); });
}

void Driver::add_remote_candidate(Candidate candidate, std::optional<std::string> ufrag,
                                  std::function<void(Result<void>)> done) {
    run([this, candidate = std::move(candidate), ufrag = std::move(ufrag), done = std::move(done)] {
        auto added = agent_.add_remote_candidate(candidate, ufrag, now());
        if (done) done(std::move(added));
    });
}

void Driver::end_of_remote_candidates() {
    run([this] { agent_.end_of_remote_candidates(now()); });
}

void Driver::restart(std::function<void(Credentials)> done) {
    run([this, done = std::move(done)] {
        auto credentials = agent_.restart(now());
        {
            std::lock_guard lock(credentials_mutex_);
            credentials_ = credentials;
        }
        if (done) done(credentials);
    });
}

void Driver::send(Bytes bytes) {
    run([this, bytes = std::move(bytes)] {
        if (auto sent = agent_.send(bytes, now()); !sent) log::trace(kLog, "dropped a datagram: {}", sent.error());
    });
}

void Driver::stats(std::function<void(AgentStats)> done) {
    run([this, done = std::move(done)] { done(agent_.stats()); });
}

void Driver::close() {
    boost::asio::post(strand_, [self = shared_from_this()] {
        if (self->closed_) return;
        self->agent_.close(self->now());
        self->pump();
        self->closed_ = true;
        self->timer_.cancel();
        for (auto& s : self->sockets_) s.socket->close();
    });
}

void Driver::receive(SocketId id) {
    std::weak_ptr<Driver> weak = shared_from_this();
    sockets_[id].socket->async_receive([weak, id](Result<net::Datagram> datagram) {
        auto self = weak.lock();
        if (!self) return;
        boost::asio::post(self->strand_, [self, id, datagram = std::move(datagram)] {
            if (self->closed_) return;
            if (datagram) {
                self->agent_.handle_packet(id, datagram->from, datagram->bytes, self->now());
                self->pump();
            } else if (datagram.error().kind() == ErrorKind::Cancelled) {
                return;
            } else {
                log::debug(kLog, "receive on socket {} failed: {}", id, datagram.error());
            }
            self->receive(id);
        });
    });
}

void Driver::pump() {
    while (auto transmit = agent_.poll_transmit()) {
        if (transmit->socket >= sockets_.size()) continue;
        auto sent = sockets_[transmit->socket].socket->send_to(transmit->bytes, transmit->destination);
        if (!sent) log::trace(kLog, "{}", sent.error());
    }
    while (auto event = agent_.poll_event())
        if (handler_) handler_(*event);
    auto deadline = agent_.poll_timeout();
    if (!deadline || closed_) {
        timer_.cancel();
        return;
    }
    timer_.expires_at(*deadline);
    std::weak_ptr<Driver> weak = shared_from_this();
    timer_.async_wait([weak](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (ec || !self || self->closed_) return;
        self->agent_.handle_timeout(self->now());
        self->pump();
    });
}

}  // namespace quillmarsh::rtc::ice
