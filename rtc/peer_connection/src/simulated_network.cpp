#include "quillmarsh/rtc/peer_connection/simulated_network.hpp"

#include <algorithm>
#include <random>

#include "connection.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::rtc::peer_connection {

struct SimulatedNetwork::State {
    struct Host {
        std::weak_ptr<ConnectionState> connection;
        net::SocketAddress address;
    };
    struct InFlight {
        Instant at;
        net::SocketAddress from, to;
        std::vector<std::uint8_t> bytes;
    };

    explicit State(Settings s) : settings(s), rng(s.seed) {}

    // Each endpoint's datagrams onto the wire; the earliest instant anything is due. Drops the
    // connections that closed, letting their close() return.
    std::optional<Instant> collect() {
        std::lock_guard lock(mutex);
        std::optional<Instant> next;
        auto consider = [&](std::optional<Instant> t) {
            if (t && (!next || *t < *next)) next = t;
        };
        std::erase_if(hosts, [&](Host& host) {
            auto connection = host.connection.lock();
            if (!connection) return true;
            std::lock_guard held(connection->mutex);
            while (auto t = connection->core.poll_transmit()) send_locked(host.address, t->destination, std::move(t->bytes));
            if (connection->core.finished()) {
                connection->runner_done.notify_one();
                return true;
            }
            consider(connection->core.poll_timeout());
            return false;
        });
        for (const auto& p : in_flight) consider(p.at);
        return next;
    }

    void deliver_and_time_out(Instant now) {
        std::lock_guard lock(mutex);
        std::stable_sort(in_flight.begin(), in_flight.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
        while (!in_flight.empty() && in_flight.front().at <= now) {
            auto packet = std::move(in_flight.front());
            in_flight.erase(in_flight.begin());
            for (auto& host : hosts) {
                auto connection = host.connection.lock();
                if (!connection || host.address != packet.to) continue;
                std::lock_guard held(connection->mutex);
                PublishingEndpoint(*connection).handle_receive(0, packet.from, packet.bytes, now);
            }
        }
        for (auto& host : hosts) {
            auto connection = host.connection.lock();
            if (!connection) continue;
            std::lock_guard held(connection->mutex);
            if (auto t = connection->core.poll_timeout(); t && *t <= now) PublishingEndpoint(*connection).handle_timeout(now);
        }
    }

    void send_locked(const net::SocketAddress& from, const net::SocketAddress& to, std::vector<std::uint8_t> bytes) {
        std::uniform_real_distribution<double> chance(0.0, 1.0);
        if (cut || chance(rng) < settings.loss) return;
        in_flight.push_back({runtime::now() + settings.latency, from, to, std::move(bytes)});
    }

    Settings settings;
    std::mt19937 rng;
    runtime::Notify wake;
    std::mutex mutex;  // taken before any connection's
    std::vector<Host> hosts;
    std::vector<InFlight> in_flight;
    bool cut = false;
    bool running = false;
    std::uint8_t next_host = 1;
};

namespace {

runtime::awaitable<void> run(std::shared_ptr<SimulatedNetwork::State> state) {
    for (;;) {
        const auto next = state->collect();
        {
            std::lock_guard lock(state->mutex);
            if (state->hosts.empty() && state->in_flight.empty()) {
                state->running = false;
                break;
            }
        }
        co_await runtime::select(state->wake.notified(), runtime::sleep_until(next));
        state->deliver_and_time_out(runtime::now());
    }
}

runtime::awaitable<Result<std::shared_ptr<PeerConnection>>> connect(std::shared_ptr<SimulatedNetwork::State> state,
                                                                    PeerConnectionParts parts) {
    auto certificate = dtls::Certificate::generate();
    if (!certificate) co_return fail(std::move(certificate.error()).context("could not create the peer connection"));
    bool start = false;
    net::SocketAddress address;
    {
        std::lock_guard lock(state->mutex);
        address = net::SocketAddress{net::IpAddress::v4({127, 0, 1, state->next_host++}), 5000};
        start = !std::exchange(state->running, true);
    }
    PeerConnectionCore::Sockets sockets{{{0, address, {address.ip}}}, std::nullopt};
    auto connection = make_connection(std::move(parts), {}, std::move(*certificate), std::move(sockets), state->wake);
    {
        std::lock_guard lock(state->mutex);
        state->hosts.push_back({connection.state, address});
    }
    if (start) runtime::spawn(run(state));
    state->wake.notify_one();
    co_return std::move(connection.pc);
}

}  // namespace

SimulatedNetwork::SimulatedNetwork() : SimulatedNetwork(Settings{}) {}
SimulatedNetwork::SimulatedNetwork(Settings settings) : state_(std::make_shared<State>(settings)) {}
SimulatedNetwork::~SimulatedNetwork() = default;

PeerConnectionFactory SimulatedNetwork::factory() {
    return [state = state_](PeerConnectionParts parts) { return connect(state, std::move(parts)); };
}

void SimulatedNetwork::set_loss(double loss) {
    std::lock_guard lock(state_->mutex);
    state_->settings.loss = loss;
}

void SimulatedNetwork::set_cut(bool cut) {
    std::lock_guard lock(state_->mutex);
    state_->cut = cut;
}

}  // namespace quillmarsh::rtc::peer_connection
