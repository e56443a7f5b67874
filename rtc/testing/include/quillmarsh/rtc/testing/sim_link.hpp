#pragma once

// Two sans-I/O endpoints that speak only to each other (an SCTP association, DTLS, a data channel
// stack: handle_packet, poll_transmit, handle_timeout, poll_timeout) over one path of the simulated
// network, each at an address of its own. A bottleneck may sit in front of each receiving end.
//
//   SimLink<Association> link(client, server, {.loss = 0.02, .seed = 3});
//   client.connect(link.now);
//   link.run_until([&] { return server.state() == AssociationState::Established; });

#include <array>
#include <chrono>
#include <cstdint>

#include "quillmarsh/rtc/testing/sim_network.hpp"

namespace quillmarsh::rtc::testing {

template <class Endpoint>
class SimLink {
    SimNetwork network_;  // first: `now` below refers into it
    std::array<net::SocketAddress, 2> addresses_{addr("10.0.0.1:5000"), addr("10.0.0.2:5000")};

public:
    using Bytes = SimNetwork::Bytes;

    struct Settings {
        double loss = 0.0;
        Duration latency = std::chrono::milliseconds(10);
        Duration jitter{};
        std::uint32_t seed = 1;
        double bottleneck_bytes_per_second = 0;  // none when 0
        std::size_t bottleneck_queue_bytes = 64 * 1024;
    };

    SimLink(Endpoint& a, Endpoint& b, Settings settings = {})
        : network_(settings.seed), ends_{End(a, addresses_[1]), End(b, addresses_[0])} {
        network_.latency = settings.latency;
        network_.jitter = settings.jitter;
        network_.loss = settings.loss;
        network_.filter = [this](const net::SocketAddress& from, const net::SocketAddress&, const Bytes& packet) {
            return !filter || filter(from == addresses_[0] ? 0 : 1, packet);
        };
        for (int i = 0; i < 2; ++i) {
            network_.attach(ends_[i], 0, addresses_[i]);
            if (settings.bottleneck_bytes_per_second > 0)
                network_.add_bottleneck(addresses_[i], settings.bottleneck_bytes_per_second, settings.bottleneck_queue_bytes);
        }
    }
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    Instant& now = network_.now;
    // Return false to drop a packet sent by endpoint `from` (0 or 1), on top of random loss.
    std::function<bool(int from, const Bytes& packet)> filter;

    std::uint64_t sent() const { return network_.sent(); }
    std::uint64_t lost() const { return network_.dropped(); }
    // Dropped by the bottleneck in front of endpoint `to` (0 or 1).
    std::uint64_t queue_drops(int to) const { return network_.queue_drops(addresses_[to]); }

    // Runs until `done()` holds (true) or `limit` passes (false).
    bool run_until(const std::function<bool()>& done, Duration limit = std::chrono::seconds(600)) {
        return network_.run_until(done, limit);
    }
    void flush() { network_.flush(); }

private:
    // The endpoint on its one socket, sending everything to the other end.
    class End final : public ice::DriverEndpoint {
    public:
        End(Endpoint& endpoint, net::SocketAddress peer) : endpoint_(&endpoint), peer_(peer) {}
        void handle_receive(ice::SocketId, const net::SocketAddress&, ice::ByteView bytes, Instant at) override {
            endpoint_->handle_packet(bytes, at);
        }
        void handle_timeout(Instant at) override { endpoint_->handle_timeout(at); }
        std::optional<ice::Transmit> poll_transmit() override {
            auto packet = endpoint_->poll_transmit();
            if (!packet) return std::nullopt;
            return ice::Transmit{0, peer_, std::move(*packet)};
        }
        std::optional<Instant> poll_timeout() const override { return endpoint_->poll_timeout(); }
        bool finished() const override { return false; }

    private:
        Endpoint* endpoint_;
        net::SocketAddress peer_;
    };

    std::array<End, 2> ends_;
};

}  // namespace quillmarsh::rtc::testing
