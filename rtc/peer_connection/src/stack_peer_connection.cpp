// The peer connection on real sockets: the ICE driver on a context of its own, the secure transport
// and the media plane above it, and the handler's callbacks posted to that context's thread.
#include <future>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/ice/driver.hpp"
#include "quillmarsh/rtc/ice/servers.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "secure_transport.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::peer_connection"};
constexpr auto kCallTimeout = std::chrono::seconds(3);

CandidateType type_of(ice::CandidateType type) {
    switch (type) {
        case ice::CandidateType::Host: return CandidateType::Host;
        case ice::CandidateType::ServerReflexive: return CandidateType::ServerReflexive;
        case ice::CandidateType::PeerReflexive: return CandidateType::PeerReflexive;
        case ice::CandidateType::Relay: return CandidateType::Relay;
    }
    return CandidateType::Unspecified;
}

std::string_view pair_state(ice::PairState state) {
    switch (state) {
        case ice::PairState::Waiting: return "waiting";
        case ice::PairState::InProgress: return "in-progress";
        case ice::PairState::Succeeded: return "succeeded";
        case ice::PairState::Failed: return "failed";
    }
    return "waiting";
}

IceConnectionState ice_state_of(ice::State state) {
    switch (state) {
        case ice::State::New: return IceConnectionState::New;
        case ice::State::Checking: return IceConnectionState::Checking;
        case ice::State::Connected: return IceConnectionState::Connected;
        case ice::State::Completed: return IceConnectionState::Completed;
        case ice::State::Disconnected: return IceConnectionState::Disconnected;
        case ice::State::Failed: return IceConnectionState::Failed;
        case ice::State::Closed: return IceConnectionState::Closed;
    }
    return IceConnectionState::Closed;
}

// Waits for a result the context's thread delivers; on that thread itself nothing may wait.
template <class T>
std::optional<T> wait_for(std::future<T>& future) {
    if (future.wait_for(kCallTimeout) != std::future_status::ready) return std::nullopt;
    return future.get();
}

class StackPeerConnection final : public PeerConnection, public std::enable_shared_from_this<StackPeerConnection> {
public:
    StackPeerConnection(PeerConnectionParts parts, std::shared_ptr<const dtls::Certificate> certificate,
                        ice::ServerAddresses servers)
        : settings_(std::move(parts.settings)),
          handler_(std::move(parts.handler)),
          servers_(std::move(servers)),
          certificate_(std::move(certificate)),
          credentials_(ice::Credentials::random()),
          negotiator_(std::move(parts.media), transport_identity()),
          plane_(std::make_shared<MediaPlane>(parts.interceptors.build(), [] { return std::chrono::steady_clock::now(); })),
          timer_(io_) {}

    ~StackPeerConnection() override {
        close();
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id()) {
                thread_.detach();
            } else {
                thread_.join();
            }
        }
        // The sockets go before the context they were opened on.
        timer_.cancel();
        driver_.reset();
        secure_.reset();
    }

    void start() {
        std::weak_ptr<StackPeerConnection> weak = weak_from_this();
        secure_ = std::make_unique<SecureTransport>(
            SecureTransport::Config{certificate_, static_cast<std::uint16_t>(std::clamp<std::size_t>(settings_.srtp_replay_window, 64, 32767)),
                                    settings_.sctp_max_receive_buffer, 5000},
            plane_,
            SecureTransport::Callbacks{
                .state = [weak](SecureState) {
                    if (auto self = weak.lock()) self->update_connection_state();
                },
                .remote_channel = [weak](std::shared_ptr<DataChannel> channel) {
                    if (auto self = weak.lock()) {
                        self->channels_.push_back(channel);
                        self->emit([channel](EventHandler& h) { h.on_data_channel(channel); });
                    }
                }});
        channel_sender_ = std::make_shared<ChannelSender>([weak](const std::function<void(SecureTransport&)>& work) {
            auto self = weak.lock();
            if (!self) return;
            {
                std::lock_guard lock(self->mutex_);
                work(*self->secure_);
            }
            self->wake();
        });
        secure_->set_channel_transport(channel_sender_);
        plane_->on_writes([weak] {
            if (auto self = weak.lock()) self->wake();
        });
        thread_ = std::thread([this] { io_.run(); });
        io_thread_ = thread_.get_id();
    }

    Result<std::shared_ptr<RtpTransceiver>> add_transceiver(MediaKind kind, TransceiverInit init) override {
        std::lock_guard lock(mutex_);
        return negotiator_.add_transceiver(kind, init);
    }

    Result<std::shared_ptr<RtpSender>> add_track(std::shared_ptr<LocalTrack> track) override {
        std::lock_guard lock(mutex_);
        return negotiator_.add_track(std::move(track));
    }

    Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label, DataChannelInit init) override {
        std::lock_guard lock(mutex_);
        if (closed_) return fail("the peer connection is closed", ErrorKind::Closed);
        auto channel = std::make_shared<DataChannel>(std::move(label), init);
        negotiator_.add_data_channel();
        secure_->add_channel(channel);
        channels_.push_back(channel);
        return channel;
    }

    Result<SessionDescriptionInit> create_offer(OfferOptions options) override {
        if (options.ice_restart) restart_ice();
        std::lock_guard lock(mutex_);
        return negotiator_.create_offer();
    }

    Result<SessionDescriptionInit> create_answer() override {
        std::lock_guard lock(mutex_);
        return negotiator_.create_answer();
    }

    Result<void> set_local_description(SessionDescriptionInit description) override {
        std::lock_guard lock(mutex_);
        auto parsed = sdp::parse(description.sdp);
        auto n = negotiator_.set_local_description(description);
        if (!n) return fail(std::move(n.error()));
        if (!parsed->media.empty()) bundle_mid_ = parsed->media.front().mid;
        if (auto started = ensure_driver(description.type == SdpType::Offer); !started) return started;
        if (*n) apply(**n);
        return {};
    }

    Result<void> set_remote_description(SessionDescriptionInit description) override {
        auto parsed = sdp::parse(description.sdp);
        if (!parsed) return fail(std::move(parsed.error()).context("could not set the remote description"));
        const auto remote = parsed->media.empty() ? sdp::TransportAttributes{} : parsed->transport_of(parsed->media.front());
        bool restart = false;
        {
            std::lock_guard lock(mutex_);
            restart = driver_ && !remote_ufrag_.empty() && remote.ice_ufrag != remote_ufrag_ &&
                      description.type == SdpType::Offer;
        }
        if (restart) restart_ice();  // the peer restarted: so do we, before answering
        std::lock_guard lock(mutex_);
        auto n = negotiator_.set_remote_description(description);
        if (!n) return fail(std::move(n.error()));
        if (auto started = ensure_driver(description.type == SdpType::Answer); !started) return started;
        remote_ufrag_ = remote.ice_ufrag;
        driver_->set_remote_credentials({remote.ice_ufrag, remote.ice_pwd});
        for (const auto& section : parsed->media) {
            for (const auto& line : section.candidates) {
                if (auto candidate = ice::Candidate::parse(line)) driver_->add_remote_candidate(*candidate, remote.ice_ufrag);
            }
        }
        if (*n) apply(**n);
        return {};
    }

    Result<void> add_ice_candidate(IceCandidateInit init) override {
        std::future<Result<void>> added;
        {
            std::lock_guard lock(mutex_);
            const auto* remote = negotiator_.remote_parsed();
            if (!remote || !driver_) return fail("could not add the ICE candidate: there is no remote description");
            if (init.sdp_mid && !remote->media_by_mid(*init.sdp_mid)) {
                return fail(fmt::format("could not add the ICE candidate: no media section has the mid \"{}\"", *init.sdp_mid));
            }
            if (!init.sdp_mid && init.sdp_mline_index && *init.sdp_mline_index >= remote->media.size()) {
                return fail(fmt::format("could not add the ICE candidate: there is no media section {}", *init.sdp_mline_index));
            }
            if (init.candidate.empty()) {
                driver_->end_of_remote_candidates();
                return {};
            }
            auto candidate = ice::Candidate::parse(init.candidate);
            if (!candidate) return fail(std::move(candidate.error()).context("could not add the ICE candidate"));
            if (on_io_thread()) {
                driver_->add_remote_candidate(*candidate, init.username_fragment);
                return {};
            }
            auto promise = std::make_shared<std::promise<Result<void>>>();
            added = promise->get_future();
            driver_->add_remote_candidate(*candidate, init.username_fragment,
                                          [promise](Result<void> result) { promise->set_value(std::move(result)); });
        }
        auto result = wait_for(added);
        if (!result) return fail("could not add the ICE candidate: the ICE agent did not answer");
        return with_context(std::move(*result), "could not add the ICE candidate");
    }

    void restart_ice() override {
        std::shared_ptr<ice::Driver> driver;
        {
            std::lock_guard lock(mutex_);
            driver = driver_;
            if (!driver) {
                credentials_ = ice::Credentials::random();
                negotiator_.restart_ice(transport_identity());
                return;
            }
        }
        auto promise = std::make_shared<std::promise<ice::Credentials>>();
        auto future = promise->get_future();
        driver->restart([promise](ice::Credentials fresh) { promise->set_value(std::move(fresh)); });
        if (on_io_thread()) return;  // the new credentials reach the next offer once the agent answers
        auto fresh = wait_for(future);
        std::lock_guard lock(mutex_);
        if (fresh) credentials_ = std::move(*fresh);
        negotiator_.restart_ice(transport_identity());
    }

    std::optional<SessionDescriptionInit> local_description() const override {
        std::lock_guard lock(mutex_);
        return negotiator_.local_description();
    }
    std::optional<SessionDescriptionInit> remote_description() const override {
        std::lock_guard lock(mutex_);
        return negotiator_.remote_description();
    }
    SignalingState signaling_state() const override {
        std::lock_guard lock(mutex_);
        return negotiator_.state();
    }
    PeerConnectionState connection_state() const override {
        std::lock_guard lock(mutex_);
        return connection_;
    }
    IceConnectionState ice_connection_state() const override {
        std::lock_guard lock(mutex_);
        return ice_state_;
    }
    IceGatheringState ice_gathering_state() const override {
        std::lock_guard lock(mutex_);
        return gathering_;
    }
    std::vector<std::shared_ptr<RtpTransceiver>> transceivers() const override {
        std::lock_guard lock(mutex_);
        return negotiator_.transceivers();
    }

    StatsReport get_stats() const override {
        StatsReport report;
        std::shared_ptr<ice::Driver> driver;
        {
            std::lock_guard lock(mutex_);
            driver = driver_;
        }
        if (driver && !on_io_thread()) {
            auto promise = std::make_shared<std::promise<ice::AgentStats>>();
            auto future = promise->get_future();
            driver->stats([promise](ice::AgentStats stats) { promise->set_value(std::move(stats)); });
            if (auto stats = wait_for(future)) add_ice_stats(report, *stats);
        }
        std::lock_guard lock(mutex_);
        plane_->add_stats(report);
        for (std::size_t i = 0; i < channels_.size(); ++i) {
            report.entries.push_back(DataChannelStats{fmt::format("RTCDataChannel_{}", i), channels_[i]->label(),
                                                      channels_[i]->state(), channels_[i]->counters()});
        }
        return report;
    }

    Result<void> write_rtcp(rtp::RtcpCompound compound) override { return plane_->write_rtcp(std::move(compound)); }

    void close() override {
        std::shared_ptr<ice::Driver> driver;
        {
            std::lock_guard lock(mutex_);
            if (closed_) return;
            closed_ = true;
            negotiator_.close();
            if (secure_) secure_->close();
            pump_locked();
            driver = driver_;  // kept until the context has stopped: its handlers refer to it
        }
        plane_->close();
        if (driver) driver->close();
        update_connection_state();
        // Let the last notifications and the close_notify leave, then end the context.
        boost::asio::post(io_, [this] {
            timer_.cancel();
            work_.reset();
            io_.stop();
        });
    }

private:
    LocalTransport transport_identity() const {
        auto fingerprint = certificate_->fingerprint().to_sdp();
        auto space = fingerprint.find(' ');
        return {credentials_.ufrag, credentials_.pwd, {fingerprint.substr(0, space), fingerprint.substr(space + 1)}};
    }

    bool on_io_thread() const { return std::this_thread::get_id() == io_thread_; }

    // Runs a notification on the context's thread, after the lock is released.
    void emit(std::function<void(EventHandler&)> notify) {
        boost::asio::post(io_, [weak = weak_from_this(), notify = std::move(notify)] {
            if (auto self = weak.lock()) notify(*self->handler_);
        });
    }

    // Called with the lock held.
    Result<void> ensure_driver(bool controlling) {
        if (driver_ || closed_) return {};
        ice::DriverConfig config;
        config.agent.controlling = controlling;
        config.agent.stun_servers = servers_.stun;
        config.agent.turn_servers = servers_.turn;
        config.agent.keepalive_interval = settings_.ice_keepalive_interval;
        config.agent.disconnected_timeout = settings_.ice_disconnected_timeout;
        config.agent.failed_timeout = settings_.ice_failed_timeout;
        config.agent.mdns_timeout = settings_.mdns_query_timeout;
        config.agent.credentials = credentials_;
        std::vector<std::string> bind;
        for (const auto& text : settings_.bind_addresses) bind.push_back(text.empty() ? "0.0.0.0:0" : text);
        auto addresses = net::parse_bind_list(bind);
        if (!addresses) return fail(std::move(addresses.error()).context("could not start ICE"));
        config.bind = std::move(*addresses);
        config.wrapper = settings_.socket_wrapper;
        config.resolve_mdns = settings_.mdns_mode != MdnsMode::Disabled;
        std::weak_ptr<StackPeerConnection> weak = weak_from_this();
        auto driver = ice::Driver::start(io_, std::move(config), [weak](const ice::Event& event) {
            if (auto self = weak.lock()) self->on_ice_event(event);
        });
        if (!driver) return fail(std::move(driver.error()).context("could not start ICE"));
        driver_ = std::move(*driver);
        gathering_ = IceGatheringState::Gathering;
        emit([](EventHandler& h) { h.on_ice_gathering_state_change(IceGatheringState::Gathering); });
        return {};
    }

    // Called with the lock held.
    void apply(const Negotiated& negotiated) {
        negotiated_ = negotiated;
        for (auto& [track, receiver] : plane_->apply(negotiated, negotiator_.transceivers())) {
            emit([track, receiver](EventHandler& h) { h.on_track(track, receiver); });
        }
        maybe_start_secure();
    }

    // Called with the lock held: DTLS starts once ICE has a path and the answer is known.
    void maybe_start_secure() {
        if (secure_started_ || !has_path_ || !negotiated_ || !negotiated_->remote_fingerprint) return;
        const auto& f = *negotiated_->remote_fingerprint;
        auto remote = dtls::parse_fingerprint(f.algorithm + " " + f.value);
        if (!remote) {
            log::warn(kLog, "refusing the peer's fingerprint: {}", remote.error());
            return;
        }
        const auto role = negotiated_->dtls_role == DtlsRole::Client ? dtls::Role::Client : dtls::Role::Server;
        secure_started_ = true;
        if (auto started = secure_->start(role, *remote, negotiated_->remote_sctp_port.has_value(), std::chrono::steady_clock::now());
            !started) {
            log::warn(kLog, "could not start the secure transport: {}", started.error());
        }
        pump_locked();
    }

    void on_ice_event(const ice::Event& event) {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        if (auto* gathered = std::get_if<ice::CandidateGathered>(&event)) {
            const auto& c = gathered->candidate;
            IceCandidate candidate{c.foundation, c.component, c.transport, c.priority, c.address, c.port, type_of(c.type),
                                   c.related_address.value_or(""), c.related_port.value_or(0), bundle_mid_, 0,
                                   credentials_.ufrag, ""};
            emit([candidate](EventHandler& h) { h.on_ice_candidate(candidate); });
        } else if (std::holds_alternative<ice::GatheringComplete>(event)) {
            gathering_ = IceGatheringState::Complete;
            emit([](EventHandler& h) { h.on_ice_gathering_state_change(IceGatheringState::Complete); });
        } else if (auto* changed = std::get_if<ice::StateChanged>(&event)) {
            ice_state_ = ice_state_of(changed->state);
            emit([s = ice_state_](EventHandler& h) { h.on_ice_connection_state_change(s); });
            update_connection_state();
        } else if (std::holds_alternative<ice::SelectedPairChanged>(event)) {
            has_path_ = true;
            maybe_start_secure();
        } else if (auto* data = std::get_if<ice::DataReceived>(&event)) {
            secure_->handle_packet(data->bytes, std::chrono::steady_clock::now());
            pump_locked();
        }
    }

    void update_connection_state() {
        std::lock_guard lock(mutex_);
        const auto secure = secure_ ? secure_->state() : SecureState::New;
        PeerConnectionState next = PeerConnectionState::New;
        if (closed_) {
            next = PeerConnectionState::Closed;
        } else if (ice_state_ == IceConnectionState::Failed || secure == SecureState::Failed) {
            next = PeerConnectionState::Failed;
        } else if (ice_state_ == IceConnectionState::Disconnected) {
            next = PeerConnectionState::Disconnected;
        } else if ((ice_state_ == IceConnectionState::Connected || ice_state_ == IceConnectionState::Completed) &&
                   secure == SecureState::Connected) {
            next = PeerConnectionState::Connected;
        } else if (ice_state_ != IceConnectionState::New || secure == SecureState::Connecting) {
            next = PeerConnectionState::Connecting;
        }
        if (next == connection_) return;
        connection_ = next;
        emit([next](EventHandler& h) { h.on_connection_state_change(next); });
    }

    // Coalesces the wake-ups of many writes into one pump on the context's thread.
    void wake() {
        if (pump_posted_.exchange(true)) return;
        boost::asio::post(io_, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                self->pump_posted_ = false;
                std::lock_guard lock(self->mutex_);
                self->pump_locked();
            }
        });
    }

    // Sends what the secure transport has and sets the timer to its next deadline.
    void pump_locked() {
        if (!secure_) return;
        while (auto datagram = secure_->poll_transmit()) {
            if (driver_) driver_->send(std::move(*datagram));
        }
        auto deadline = secure_->poll_timeout();
        if (!deadline || closed_) return;
        if (armed_ && *armed_ <= *deadline) return;
        armed_ = *deadline;
        timer_.expires_at(*deadline);
        timer_.async_wait([weak = weak_from_this()](const boost::system::error_code& error) {
            if (error) return;
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex_);
                self->armed_.reset();
                self->secure_->handle_timeout(std::chrono::steady_clock::now());
                self->pump_locked();
            }
        });
    }

    static void add_ice_stats(StatsReport& report, const ice::AgentStats& stats) {
        TransportStats transport{"RTCTransport_0_1", stats.selected_pair_id, "", 0, 0};
        for (const auto& pair : stats.pairs) {
            std::optional<double> rtt;
            if (pair.current_round_trip_time) rtt = std::chrono::duration<double>(*pair.current_round_trip_time).count();
            report.entries.push_back(CandidatePairStats{pair.id, pair.local_id, pair.remote_id, std::string(pair_state(pair.state)),
                                                        pair.nominated, rtt, pair.bytes_sent, pair.bytes_received});
            if (pair.id == stats.selected_pair_id) {
                transport.bytes_sent = pair.bytes_sent;
                transport.bytes_received = pair.bytes_received;
            }
        }
        report.entries.insert(report.entries.begin(), transport);
        auto candidates = [&](const std::vector<ice::CandidateStats>& list, bool remote) {
            for (const auto& c : list) {
                std::optional<std::string> address;
                if (!c.candidate.address.empty()) address = c.candidate.address;
                report.entries.push_back(CandidateStats{c.id, remote, address, c.candidate.port, c.candidate.transport,
                                                        type_of(c.candidate.type), c.candidate.priority, ""});
            }
        };
        candidates(stats.local_candidates, false);
        candidates(stats.remote_candidates, true);
    }

    SettingEngine settings_;
    std::shared_ptr<EventHandler> handler_;
    ice::ServerAddresses servers_;
    std::shared_ptr<const dtls::Certificate> certificate_;
    ice::Credentials credentials_;
    mutable std::recursive_mutex mutex_;  // channel callbacks may send from inside a delivery
    Negotiator negotiator_;
    std::shared_ptr<MediaPlane> plane_;
    std::unique_ptr<SecureTransport> secure_;
    std::shared_ptr<ChannelSender> channel_sender_;
    std::vector<std::shared_ptr<DataChannel>> channels_;
    std::shared_ptr<ice::Driver> driver_;
    std::optional<Negotiated> negotiated_;
    std::string bundle_mid_ = "0";
    std::string remote_ufrag_;
    bool has_path_ = false;
    bool secure_started_ = false;
    bool closed_ = false;
    IceConnectionState ice_state_ = IceConnectionState::New;
    PeerConnectionState connection_ = PeerConnectionState::New;
    IceGatheringState gathering_ = IceGatheringState::New;
    std::atomic<bool> pump_posted_{false};
    std::optional<Instant> armed_;

    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{io_.get_executor()};
    boost::asio::steady_timer timer_;
    std::thread thread_;
    std::thread::id io_thread_;
};

}  // namespace

Result<std::shared_ptr<PeerConnection>> create_peer_connection(PeerConnectionParts parts) {
    for (const auto& server : parts.configuration.ice_servers) {
        if (auto ok = validate_ice_server(server); !ok) return fail(std::move(ok.error()).context("could not create the peer connection"));
    }
    auto servers = ice::resolve_ice_servers(parts.configuration.ice_servers);
    if (!servers) return fail(std::move(servers.error()).context("could not create the peer connection"));
    auto certificate = dtls::Certificate::generate();
    if (!certificate) return fail(std::move(certificate.error()).context("could not create the peer connection"));
    auto pc = std::make_shared<StackPeerConnection>(std::move(parts), std::move(*certificate), std::move(*servers));
    pc->start();
    return std::shared_ptr<PeerConnection>(std::move(pc));
}

}  // namespace quillmarsh::rtc::peer_connection
