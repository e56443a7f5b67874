#include "peer_connection_core.hpp"

#include "ice_stats.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::peer_connection"};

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

}  // namespace

PeerConnectionCore::PeerConnectionCore(PeerConnectionParts parts, ice::ServerAddresses servers,
                                       std::shared_ptr<const dtls::Certificate> certificate, Sockets sockets)
    : settings_(std::move(parts.settings)),
      servers_(std::move(servers)),
      certificate_(std::move(certificate)),
      sockets_(std::move(sockets)),
      credentials_(ice::Credentials::random()),
      negotiator_(std::move(parts.media), transport_identity()),
      plane_(std::make_shared<MediaPlane>(parts.interceptors.build(), [] { return runtime::now(); })) {
    const auto window = static_cast<std::uint16_t>(std::clamp<std::size_t>(settings_.srtp_replay_window, 64, 32767));
    secure_ = std::make_unique<SecureTransport>(
        SecureTransport::Config{certificate_, window, settings_.sctp_max_receive_buffer, 5000}, plane_,
        SecureTransport::Callbacks{
            .state = [this](SecureState) { update_connection_state(); },
            .channel_open = [this](std::shared_ptr<DataChannel> channel, bool remote) {
                if (remote) channels_.push_back(channel);
                events_.push_back(DataChannelOpened{std::move(channel), remote});
            }});
}

PeerConnectionCore::~PeerConnectionCore() = default;

LocalTransport PeerConnectionCore::transport_identity() const {
    auto fingerprint = certificate_->fingerprint().to_sdp();
    auto space = fingerprint.find(' ');
    return {credentials_.ufrag, credentials_.pwd, {fingerprint.substr(0, space), fingerprint.substr(space + 1)}};
}

void PeerConnectionCore::set_channel_transport(std::shared_ptr<DataChannelTransport> transport) {
    secure_->set_channel_transport(std::move(transport));
}

Result<std::shared_ptr<RtpTransceiver>> PeerConnectionCore::add_transceiver(MediaKind kind, TransceiverInit init) {
    return negotiator_.add_transceiver(kind, init);
}

Result<std::shared_ptr<RtpSender>> PeerConnectionCore::add_track(std::shared_ptr<LocalTrack> track) {
    return negotiator_.add_track(std::move(track));
}

Result<std::shared_ptr<DataChannel>> PeerConnectionCore::create_data_channel(std::string label, DataChannelInit init) {
    if (closed_) return fail("the peer connection is closed", ErrorKind::Closed);
    auto channel = std::make_shared<DataChannel>(std::move(label), init);
    negotiator_.add_data_channel();
    secure_->add_channel(channel);
    channels_.push_back(channel);
    return channel;
}

Result<SessionDescriptionInit> PeerConnectionCore::create_offer(OfferOptions options, Instant now) {
    if (options.ice_restart) restart_ice(now);
    return negotiator_.create_offer();
}

Result<SessionDescriptionInit> PeerConnectionCore::create_answer() { return negotiator_.create_answer(); }

Result<void> PeerConnectionCore::set_local_description(const SessionDescriptionInit& description, Instant now) {
    auto parsed = sdp::parse(description.sdp);
    auto n = negotiator_.set_local_description(description);
    if (!n) return fail(std::move(n.error()));
    if (parsed && !parsed->media.empty()) bundle_mid_ = parsed->media.front().mid;
    ensure_agent(description.type == SdpType::Offer, now);
    if (*n) apply(**n, now);
    return {};
}

Result<void> PeerConnectionCore::set_remote_description(const SessionDescriptionInit& description, Instant now) {
    auto parsed = sdp::parse(description.sdp);
    if (!parsed) return fail(std::move(parsed.error()).context("could not set the remote description"));
    const auto remote = parsed->media.empty() ? sdp::TransportAttributes{} : parsed->transport_of(parsed->media.front());
    // The peer restarted: so do we, before answering.
    if (agent_ && !remote_ufrag_.empty() && remote.ice_ufrag != remote_ufrag_ && description.type == SdpType::Offer) {
        restart_ice(now);
    }
    auto n = negotiator_.set_remote_description(description);
    if (!n) return fail(std::move(n.error()));
    ensure_agent(description.type == SdpType::Answer, now);
    if (agent_) {
        remote_ufrag_ = remote.ice_ufrag;
        agent_->set_remote_credentials({remote.ice_ufrag, remote.ice_pwd}, now);
        for (const auto& section : parsed->media) {
            for (const auto& line : section.candidates) {
                if (auto candidate = ice::Candidate::parse(line)) (void)agent_->add_remote_candidate(*candidate, remote.ice_ufrag, now);
            }
        }
        drain_agent(now);
    }
    if (*n) apply(**n, now);
    return {};
}

Result<void> PeerConnectionCore::add_ice_candidate(const IceCandidateInit& init, Instant now) {
    const auto* remote = negotiator_.remote_parsed();
    if (!remote || !agent_) return fail("could not add the ICE candidate: there is no remote description");
    if (init.sdp_mid && !remote->media_by_mid(*init.sdp_mid)) {
        return fail(fmt::format("could not add the ICE candidate: no media section has the mid \"{}\"", *init.sdp_mid));
    }
    if (!init.sdp_mid && init.sdp_mline_index && *init.sdp_mline_index >= remote->media.size()) {
        return fail(fmt::format("could not add the ICE candidate: there is no media section {}", *init.sdp_mline_index));
    }
    if (init.candidate.empty()) {
        agent_->end_of_remote_candidates(now);
        drain_agent(now);
        return {};
    }
    auto candidate = ice::Candidate::parse(init.candidate);
    if (!candidate) return fail(std::move(candidate.error()).context("could not add the ICE candidate"));
    std::optional<std::string_view> ufrag;
    if (init.username_fragment) ufrag = *init.username_fragment;
    auto added = agent_->add_remote_candidate(*candidate, ufrag, now);
    drain_agent(now);
    return with_context(std::move(added), "could not add the ICE candidate");
}

void PeerConnectionCore::restart_ice(Instant now) {
    if (agent_) {
        credentials_ = agent_->restart(now);
        drain_agent(now);
    } else {
        credentials_ = ice::Credentials::random();
    }
    negotiator_.restart_ice(transport_identity());
}

void PeerConnectionCore::close(Instant now) {
    if (closed_) return;
    closed_ = true;
    negotiator_.close();
    secure_->close();
    pump(now);  // the close_notify leaves before the agent stops
    plane_->close();
    if (agent_) {
        agent_->close(now);
        drain_agent(now);
    }
    for (auto& channel : channels_) channel->closed();
    update_connection_state();
}

void PeerConnectionCore::add_ice_servers(const ice::ServerAddresses& resolved, Instant now) {
    if (servers_to_come_ > 0) --servers_to_come_;
    servers_.stun.insert(servers_.stun.end(), resolved.stun.begin(), resolved.stun.end());
    servers_.turn.insert(servers_.turn.end(), resolved.turn.begin(), resolved.turn.end());
    if (!agent_) return;
    agent_->add_servers(resolved.stun, resolved.turn, now);
    drain_agent(now);
}

void PeerConnectionCore::set_failure(Error error) {
    if (!failure_) failure_ = std::move(error);
    update_connection_state();
}

void PeerConnectionCore::ensure_agent(bool controlling, Instant now) {
    if (agent_ || closed_) return;
    ice::AgentConfig config;
    config.controlling = controlling;
    config.stun_servers = servers_.stun;
    config.turn_servers = servers_.turn;
    config.servers_to_come = servers_to_come_;
    config.keepalive_interval = settings_.ice_keepalive_interval;
    config.disconnected_timeout = settings_.ice_disconnected_timeout;
    config.failed_timeout = settings_.ice_failed_timeout;
    config.mdns_timeout = settings_.mdns_query_timeout;
    config.credentials = credentials_;
    agent_ = std::make_unique<ice::Agent>(std::move(config));
    gathering_ = IceGatheringState::Gathering;
    events_.push_back(IceGatheringStateChanged{gathering_});
    agent_->add_sockets(sockets_.host, now);
    if (sockets_.mdns && settings_.mdns_mode != MdnsMode::Disabled) agent_->set_mdns_socket(*sockets_.mdns);
    drain_agent(now);
}

void PeerConnectionCore::apply(const Negotiated& negotiated, Instant now) {
    negotiated_ = negotiated;
    for (auto& [track, receiver] : plane_->apply(negotiated, negotiator_.transceivers())) {
        events_.push_back(TrackAdded{track, receiver});
    }
    maybe_start_secure(now);
}

// DTLS starts once ICE has a path and the answer is known.
void PeerConnectionCore::maybe_start_secure(Instant now) {
    if (secure_started_ || !has_path_ || !negotiated_ || !negotiated_->remote_fingerprint) return;
    secure_started_ = true;
    const auto& f = *negotiated_->remote_fingerprint;
    auto remote = dtls::parse_fingerprint(f.algorithm + " " + f.value);
    if (!remote) return set_failure(std::move(remote.error()).context("refusing the peer's fingerprint"));
    const auto role = negotiated_->dtls_role == DtlsRole::Client ? dtls::Role::Client : dtls::Role::Server;
    auto started = secure_->start(role, *remote, negotiated_->remote_sctp_port.has_value(),
                                  negotiated_->remote_max_message_size, now);
    if (!started) return set_failure(std::move(started.error()).context("could not start the secure transport"));
    pump(now);
}

void PeerConnectionCore::drain_agent(Instant now) {
    if (!agent_) return;
    while (auto event = agent_->poll_event()) on_ice_event(*event, now);
}

void PeerConnectionCore::on_ice_event(const ice::Event& event, Instant now) {
    if (auto* gathered = std::get_if<ice::CandidateGathered>(&event)) {
        if (closed_) return;
        const auto& c = gathered->candidate;
        events_.push_back(IceCandidateGathered{IceCandidate{
            c.foundation, c.component, c.transport, c.priority, c.address, c.port, candidate_type_of(c.type),
            c.related_address.value_or(""), c.related_port.value_or(0), bundle_mid_, 0, credentials_.ufrag, ""}});
    } else if (std::holds_alternative<ice::GatheringComplete>(event)) {
        gathering_ = IceGatheringState::Complete;
        events_.push_back(IceGatheringStateChanged{gathering_});
    } else if (auto* changed = std::get_if<ice::StateChanged>(&event)) {
        ice_state_ = ice_state_of(changed->state);
        events_.push_back(IceConnectionStateChanged{ice_state_});
        update_connection_state();
    } else if (std::holds_alternative<ice::SelectedPairChanged>(event)) {
        has_path_ = true;
        maybe_start_secure(now);
    } else if (auto* data = std::get_if<ice::DataReceived>(&event)) {
        if (!closed_) secure_->handle_packet(data->bytes, now);
    }
}

void PeerConnectionCore::update_connection_state() {
    const auto secure = secure_->state();
    PeerConnectionState next = PeerConnectionState::New;
    std::optional<Error> why;
    if (closed_) {
        next = PeerConnectionState::Closed;
    } else if (failure_ || secure == SecureState::Failed || ice_state_ == IceConnectionState::Failed) {
        next = PeerConnectionState::Failed;
        why = failure_ ? failure_ : secure_->failure() ? secure_->failure() : std::optional<Error>(Error("ICE failed"));
    } else if (ice_state_ == IceConnectionState::Disconnected) {
        next = PeerConnectionState::Disconnected;
    } else if ((ice_state_ == IceConnectionState::Connected || ice_state_ == IceConnectionState::Completed) &&
               secure == SecureState::Connected) {
        next = PeerConnectionState::Connected;
    } else if (ice_state_ != IceConnectionState::New || secure == SecureState::Connecting) {
        next = PeerConnectionState::Connecting;
    }
    if (next == connection_) return;
    if (why) log::warn(kLog, "the peer connection failed: {}", *why);
    connection_ = next;
    events_.push_back(ConnectionStateChanged{next, std::move(why)});
}

// What the secure transport has for the wire goes out over the selected pair.
void PeerConnectionCore::pump(Instant now) {
    while (auto datagram = secure_->poll_transmit()) {
        if (!agent_) continue;
        if (auto sent = agent_->send(*datagram, now); !sent) log::trace(kLog, "dropped a datagram: {}", sent.error());
    }
}

void PeerConnectionCore::handle_receive(ice::SocketId socket, const net::SocketAddress& from, ice::ByteView bytes, Instant now) {
    if (!agent_ || closed_) return;
    agent_->handle_packet(socket, from, bytes, now);
    drain_agent(now);
}

void PeerConnectionCore::handle_timeout(Instant now) {
    if (agent_ && !closed_) {
        agent_->handle_timeout(now);
        drain_agent(now);
    }
    if (!closed_) secure_->handle_timeout(now);
}

std::optional<ice::Transmit> PeerConnectionCore::poll_transmit() {
    if (!agent_) return std::nullopt;
    if (!closed_) pump(runtime::now());
    return agent_->poll_transmit();
}

std::optional<Instant> PeerConnectionCore::poll_timeout() const {
    if (closed_) return std::nullopt;
    std::optional<Instant> next = secure_->poll_timeout();
    if (agent_) {
        if (auto t = agent_->poll_timeout(); t && (!next || *t < *next)) next = t;
    }
    return next;
}

bool PeerConnectionCore::finished() const { return closed_; }

std::optional<PeerEvent> PeerConnectionCore::poll_event() {
    if (events_.empty()) return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
}

StatsReport PeerConnectionCore::stats() const {
    StatsReport report;
    if (agent_) add_ice_stats(report, agent_->stats());
    plane_->add_stats(report);
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        report.entries.push_back(DataChannelStats{fmt::format("RTCDataChannel_{}", i), channels_[i]->label(),
                                                  channels_[i]->state(), channels_[i]->counters()});
    }
    return report;
}

}  // namespace quillmarsh::rtc::peer_connection
