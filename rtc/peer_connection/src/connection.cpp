#include "connection.hpp"

#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::rtc::peer_connection {

void ConnectionState::publish() {
    while (auto event = core.poll_event()) {
        const auto* changed = std::get_if<ConnectionStateChanged>(&*event);
        const bool last = changed && changed->state == PeerConnectionState::Closed;
        if (events) (void)events->try_send(std::move(*event));
        if (last) events.reset();
    }
}

void PublishingEndpoint::handle_receive(ice::SocketId socket, const net::SocketAddress& from, ice::ByteView bytes, Instant now) {
    state_.core.handle_receive(socket, from, bytes, now);
    state_.publish();
}

void PublishingEndpoint::handle_timeout(Instant now) {
    state_.core.handle_timeout(now);
    state_.publish();
}

namespace {

// How long close() waits for the last datagrams to leave and the sockets to close.
constexpr auto kCloseLimit = std::chrono::seconds(1);

runtime::awaitable<void> runner_finished(std::shared_ptr<ConnectionState> state) { co_await state->runner_done.notified(); }

class StackConnection final : public PeerConnection {
    // Every change runs under the lock, publishes what it caused, and wakes the runner.
    template <class F>
    auto change(F&& work) {
        decltype(work(state_->core)) result;
        {
            std::lock_guard lock(state_->mutex);
            result = work(state_->core);
            state_->publish();
        }
        state_->wake.notify_one();
        return result;
    }
    template <class F>
    auto read(F&& work) const {
        std::lock_guard lock(state_->mutex);
        return work(state_->core);
    }

public:
    StackConnection(std::shared_ptr<ConnectionState> shared, runtime::Receiver<PeerEvent> events)
        : state_(std::move(shared)), events_(std::move(events)) {}

    // The runner lets the core go by itself once it is closed.
    ~StackConnection() override {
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
        (void)co_await runtime::timeout(kCloseLimit, runner_finished(state_));
    }

private:
    std::shared_ptr<ConnectionState> state_;
    runtime::Receiver<PeerEvent> events_;
    std::atomic<bool> joining_{false};
};

// Sends and closes of a channel, under the connection's lock.
std::shared_ptr<ChannelSender> channel_sender(const std::shared_ptr<ConnectionState>& shared) {
    std::weak_ptr<ConnectionState> weak = shared;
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

Connection make_connection(PeerConnectionParts parts, ice::ServerAddresses servers,
                           std::shared_ptr<const dtls::Certificate> certificate, PeerConnectionCore::Sockets sockets,
                           runtime::Notify wake) {
    auto queue = runtime::unbounded<PeerEvent>();
    auto state = std::make_shared<ConnectionState>(std::move(parts), std::move(servers), std::move(certificate),
                                                   std::move(sockets), std::move(queue.first));
    state->wake = std::move(wake);
    state->core.set_channel_transport(channel_sender(state));
    std::weak_ptr<ConnectionState> weak = state;
    state->core.plane().on_writes([weak] {
        if (auto s = weak.lock()) s->wake.notify_one();
    });
    auto pc = std::make_shared<StackConnection>(state, std::move(queue.second));
    return {std::move(state), std::move(pc)};
}

}  // namespace quillmarsh::rtc::peer_connection
