// The peer connection on real sockets: one task of the runtime drives its core over the sockets;
// every control call takes the same lock, changes the core, and wakes the task.
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/rtc/ice/servers.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/task.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "peer_connection_core.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

// How long close() waits for the last datagrams to leave and the sockets to close.
constexpr auto kCloseLimit = std::chrono::seconds(1);

struct Shared {
    Shared(PeerConnectionParts parts, ice::ServerAddresses servers, std::shared_ptr<const dtls::Certificate> certificate,
           PeerConnectionCore::Sockets sockets, runtime::Sender<PeerEvent> sender)
        : core(std::move(parts), std::move(servers), std::move(certificate), std::move(sockets)), events(std::move(sender)) {}

    // With the lock held, after every change: the core's events go to the owner's queue, which
    // ends after the Closed state.
    void publish() {
        while (auto event = core.poll_event()) {
            const auto* changed = std::get_if<ConnectionStateChanged>(&*event);
            const bool last = changed && changed->state == PeerConnectionState::Closed;
            if (events) (void)events->try_send(std::move(*event));
            if (last) events.reset();
        }
    }

    std::mutex mutex;
    PeerConnectionCore core;
    runtime::Notify wake;
    runtime::Notify driver_done;
    std::optional<runtime::Sender<PeerEvent>> events;
};

// The driver's view of the core: the same calls, with the events published after each input.
class PublishingEndpoint final : public ice::DriverEndpoint {
public:
    explicit PublishingEndpoint(Shared& shared) : shared_(shared) {}
    void handle_receive(ice::SocketId socket, const net::SocketAddress& from, ice::ByteView bytes, Instant now) override {
        shared_.core.handle_receive(socket, from, bytes, now);
        shared_.publish();
    }
    void handle_timeout(Instant now) override {
        shared_.core.handle_timeout(now);
        shared_.publish();
    }
    std::optional<ice::Transmit> poll_transmit() override { return shared_.core.poll_transmit(); }
    std::optional<Instant> poll_timeout() const override { return shared_.core.poll_timeout(); }
    bool finished() const override { return shared_.core.finished(); }

private:
    Shared& shared_;
};

runtime::awaitable<void> drive(std::shared_ptr<Shared> shared, std::shared_ptr<ice::Driver> driver) {
    PublishingEndpoint endpoint(*shared);
    co_await driver->run(endpoint, shared->mutex, shared->wake);
    shared->driver_done.notify_one();
}

runtime::awaitable<void> driver_finished(std::shared_ptr<Shared> shared) { co_await shared->driver_done.notified(); }

class StackPeerConnection final : public PeerConnection {
    // Every change runs under the lock, publishes what it caused, and wakes the driver.
    template <class F>
    auto change(F&& work) {
        decltype(work(shared_->core)) result;
        {
            std::lock_guard lock(shared_->mutex);
            result = work(shared_->core);
            shared_->publish();
        }
        shared_->wake.notify_one();
        return result;
    }
    template <class F>
    auto read(F&& work) const {
        std::lock_guard lock(shared_->mutex);
        return work(shared_->core);
    }


public:
    StackPeerConnection(std::shared_ptr<Shared> shared, runtime::Receiver<PeerEvent> events)
        : shared_(std::move(shared)), events_(std::move(events)) {}

    // The task is not joined: a connection may outlive its runtime, a handle to the task may not.
    void start(std::shared_ptr<ice::Driver> driver) { runtime::spawn(drive(shared_, std::move(driver))); }

    // The driver task ends by itself once the core is closed.
    ~StackPeerConnection() override {
        change([](PeerConnectionCore& core) {
            core.close(runtime::now());
            return 0;
        });
    }

    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(MediaKind kind, TransceiverInit init) override {
        return change([&](PeerConnectionCore& core) { return core.add_transceiver(kind, init); });
    }
    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track) override {
        return change([&](PeerConnectionCore& core) { return core.add_track(std::move(track)); });
    }
    Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init) override {
        return change([&](PeerConnectionCore& core) { return core.create_data_channel(std::move(label), init); });
    }
    Result<SessionDescriptionInit> create_offer(OfferOptions options) override {
        return change([&](PeerConnectionCore& core) { return core.create_offer(options, runtime::now()); });
    }
    Result<SessionDescriptionInit> create_answer() override {
        return change([&](PeerConnectionCore& core) { return core.create_answer(); });
    }
    Result<void> set_local_description(SessionDescriptionInit description) override {
        return change([&](PeerConnectionCore& core) { return core.set_local_description(description, runtime::now()); });
    }
    Result<void> set_remote_description(SessionDescriptionInit description) override {
        return change([&](PeerConnectionCore& core) { return core.set_remote_description(description, runtime::now()); });
    }
    Result<void> add_ice_candidate(IceCandidateInit candidate) override {
        return change([&](PeerConnectionCore& core) { return core.add_ice_candidate(candidate, runtime::now()); });
    }
    void restart_ice() override {
        change([](PeerConnectionCore& core) {
            core.restart_ice(runtime::now());
            return 0;
        });
    }

    std::optional<SessionDescriptionInit> local_description() const override {
        return read([](const PeerConnectionCore& core) { return core.local_description(); });
    }
    std::optional<SessionDescriptionInit> remote_description() const override {
        return read([](const PeerConnectionCore& core) { return core.remote_description(); });
    }
    SignalingState signaling_state() const override {
        return read([](const PeerConnectionCore& core) { return core.signaling_state(); });
    }
    PeerConnectionState connection_state() const override {
        return read([](const PeerConnectionCore& core) { return core.connection_state(); });
    }
    IceConnectionState ice_connection_state() const override {
        return read([](const PeerConnectionCore& core) { return core.ice_connection_state(); });
    }
    IceGatheringState ice_gathering_state() const override {
        return read([](const PeerConnectionCore& core) { return core.ice_gathering_state(); });
    }
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override {
        return read([](const PeerConnectionCore& core) { return core.transceivers(); });
    }
    StatsReport get_stats() const override {
        return read([](const PeerConnectionCore& core) { return core.stats(); });
    }
    Result<void> write_rtcp(rtp::RtcpCompound compound) override {
        return change([&](PeerConnectionCore& core) { return core.plane().write_rtcp(std::move(compound)); });
    }

    const runtime::Receiver<PeerEvent>& events() const override { return events_; }

    runtime::awaitable<void> close() override {
        change([](PeerConnectionCore& core) {
            core.close(runtime::now());
            return 0;
        });
        if (joining_.exchange(true)) co_return;
        (void)co_await runtime::timeout(kCloseLimit, driver_finished(shared_));
    }

private:
    std::shared_ptr<Shared> shared_;
    runtime::Receiver<PeerEvent> events_;
    std::atomic<bool> joining_{false};
};

// Sends and closes of a channel, under the connection's lock.
std::shared_ptr<ChannelSender> channel_sender(const std::shared_ptr<Shared>& shared) {
    std::weak_ptr<Shared> weak = shared;
    return std::make_shared<ChannelSender>([weak](const std::function<void(SecureTransport&)>& work) {
        auto s = weak.lock();
        if (!s) return;
        {
            std::lock_guard lock(s->mutex);
            work(s->core.secure());
            s->publish();
        }
        s->wake.notify_one();
    });
}

}  // namespace

runtime::awaitable<Result<std::shared_ptr<PeerConnection>>> create_peer_connection(PeerConnectionParts parts) {
    for (const auto& server : parts.configuration.ice_servers) {
        if (auto ok = validate_ice_server(server); !ok) co_return fail(std::move(ok.error()).context("could not create the peer connection"));
    }
    auto servers = ice::resolve_ice_servers(parts.configuration.ice_servers);
    if (!servers) co_return fail(std::move(servers.error()).context("could not create the peer connection"));
    auto certificate = dtls::Certificate::generate();
    if (!certificate) co_return fail(std::move(certificate.error()).context("could not create the peer connection"));

    ice::DriverConfig config;
    std::vector<std::string> bind;
    for (const auto& text : parts.settings.bind_addresses) bind.push_back(text.empty() ? "0.0.0.0:0" : text);
    auto addresses = net::parse_bind_list(bind);
    if (!addresses) co_return fail(std::move(addresses.error()).context("could not create the peer connection"));
    config.bind = std::move(*addresses);
    config.wrapper = parts.settings.socket_wrapper;
    config.resolve_mdns = parts.settings.mdns_mode != MdnsMode::Disabled;
    auto driver = co_await ice::Driver::bind(std::move(config));
    if (!driver) co_return fail(std::move(driver.error()).context("could not create the peer connection"));

    auto queue = runtime::unbounded<PeerEvent>();
    PeerConnectionCore::Sockets sockets{(*driver)->local_sockets(), (*driver)->mdns_socket()};
    auto shared = std::make_shared<Shared>(std::move(parts), std::move(*servers), std::move(*certificate), std::move(sockets),
                                           std::move(queue.first));
    shared->core.set_channel_transport(channel_sender(shared));
    std::weak_ptr<Shared> weak = shared;
    shared->core.plane().on_writes([weak] {
        if (auto s = weak.lock()) s->wake.notify_one();
    });
    auto pc = std::make_shared<StackPeerConnection>(shared, std::move(queue.second));
    pc->start(std::move(*driver));
    co_return std::shared_ptr<PeerConnection>(std::move(pc));
}

}  // namespace quillmarsh::rtc::peer_connection
