#include "quillmarsh/rtc/peer_connection/fake_peer_connection.hpp"

#include "media_plane.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::rtc::peer_connection {
namespace {

const sdp::Fingerprint kFakeFingerprint{"sha-256", "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:"
                                                   "00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF"};

// Keeps what a channel sends so the test can read it.
class RecordingChannels final : public DataChannelTransport {
public:
    void track(std::uint16_t stream, std::weak_ptr<DataChannel> channel) {
        std::lock_guard lock(mutex_);
        channels_[stream] = std::move(channel);
    }
    Result<void> send(std::uint16_t stream, bool is_string, std::span<const std::uint8_t> data) override {
        std::shared_ptr<DataChannel> channel;
        {
            std::lock_guard lock(mutex_);
            channel = channels_[stream].lock();
            if (!channel) return fail("the data channel is closed", ErrorKind::Closed);
            messages_.emplace_back(channel->label(), DataChannelMessage{is_string, {data.begin(), data.end()}});
        }
        channel->sent(data.size());
        return {};
    }
    void close(std::uint16_t stream) override {
        std::shared_ptr<DataChannel> channel;
        {
            std::lock_guard lock(mutex_);
            channel = channels_[stream].lock();
        }
        if (channel) channel->closed();
    }
    std::vector<std::pair<std::string, DataChannelMessage>> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(messages_, {});
    }

private:
    std::mutex mutex_;
    std::map<std::uint16_t, std::weak_ptr<DataChannel>> channels_;
    std::vector<std::pair<std::string, DataChannelMessage>> messages_;
};

}  // namespace

struct FakePeerConnection::State {
    State(PeerConnectionParts parts, std::function<Instant()> clock)
        : negotiator(std::move(parts.media), random_ice_credentials(kFakeFingerprint)),
          plane(std::make_shared<MediaPlane>(parts.interceptors.build(), std::move(clock))) {
        auto queue = runtime::unbounded<PeerEvent>();
        sender.emplace(std::move(queue.first));
        events = std::move(queue.second);
    }

    void emit(PeerEvent event) {
        std::lock_guard lock(mutex);
        if (sender) (void)sender->try_send(std::move(event));
    }

    mutable std::mutex mutex;
    std::optional<runtime::Sender<PeerEvent>> sender;
    runtime::Receiver<PeerEvent> events;
    Negotiator negotiator;
    std::shared_ptr<MediaPlane> plane;
    std::shared_ptr<RecordingChannels> channels = std::make_shared<RecordingChannels>();
    std::vector<std::shared_ptr<DataChannel>> local_channels, remote_channels;
    std::uint16_t next_stream = 0;
    PeerConnectionState connection = PeerConnectionState::New;
    IceGatheringState gathering = IceGatheringState::New;
    std::vector<IceCandidateInit> candidates;
    std::optional<Error> refuse;
    StatsReport stats;
    bool closed = false;

    std::uint16_t take_stream(std::optional<std::uint16_t> wanted) {
        if (wanted) return *wanted;
        const std::uint16_t id = next_stream;
        next_stream += 2;
        return id;
    }

    // Applies a completed negotiation and reports the new remote tracks.
    void negotiated(const std::optional<Negotiated>& n) {
        if (!n) return;
        for (auto& [track, receiver] : plane->apply(*n, negotiator.transceivers())) emit(TrackAdded{track, receiver});
    }
};

std::shared_ptr<FakePeerConnection> FakePeerConnection::create(PeerConnectionParts parts, std::function<Instant()> clock) {
    if (!clock) clock = [] { return runtime::now(); };
    return std::shared_ptr<FakePeerConnection>(new FakePeerConnection(std::make_shared<State>(std::move(parts), std::move(clock))));
}

namespace {
runtime::awaitable<Result<std::shared_ptr<PeerConnection>>> ready(std::shared_ptr<PeerConnection> pc) { co_return pc; }
}  // namespace

PeerConnectionFactory FakePeerConnection::factory(std::function<void(std::shared_ptr<FakePeerConnection>)> created) {
    return [created = std::move(created)](PeerConnectionParts parts) {
        auto pc = create(std::move(parts));
        if (created) created(pc);
        return ready(std::move(pc));
    };
}

FakePeerConnection::FakePeerConnection(std::shared_ptr<State> state) : state_(std::move(state)) {}
FakePeerConnection::~FakePeerConnection() = default;

Result<std::shared_ptr<RtpTransceiver>> FakePeerConnection::add_transceiver(MediaKind kind, TransceiverInit init) {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.add_transceiver(kind, init);
}

Result<std::shared_ptr<RtpSender>> FakePeerConnection::add_track(std::shared_ptr<LocalTrack> track) {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.add_track(std::move(track));
}

Result<std::shared_ptr<DataChannel>> FakePeerConnection::create_data_channel(std::string label, DataChannelInit init) {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return fail("the peer connection is closed", ErrorKind::Closed);
    auto channel = std::make_shared<DataChannel>(std::move(label), init);
    const auto stream = state_->take_stream(init.id);
    channel->attach(state_->channels, stream);
    state_->channels->track(stream, channel);
    state_->local_channels.push_back(channel);
    state_->negotiator.add_data_channel();
    return channel;
}

Result<SessionDescriptionInit> FakePeerConnection::create_offer(OfferOptions options) {
    std::lock_guard lock(state_->mutex);
    if (options.ice_restart) state_->negotiator.restart_ice(random_ice_credentials(kFakeFingerprint));
    return state_->negotiator.create_offer();
}

Result<SessionDescriptionInit> FakePeerConnection::create_answer() {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.create_answer();
}

Result<void> FakePeerConnection::set_local_description(SessionDescriptionInit description) {
    std::unique_lock lock(state_->mutex);
    auto n = state_->negotiator.set_local_description(description);
    if (!n) return fail(std::move(n.error()));
    lock.unlock();
    state_->negotiated(*n);
    return {};
}

Result<void> FakePeerConnection::set_remote_description(SessionDescriptionInit description) {
    std::unique_lock lock(state_->mutex);
    auto n = state_->negotiator.set_remote_description(description);
    if (!n) return fail(std::move(n.error()));
    lock.unlock();
    state_->negotiated(*n);
    return {};
}

Result<void> FakePeerConnection::add_ice_candidate(IceCandidateInit candidate) {
    std::lock_guard lock(state_->mutex);
    if (state_->refuse) return fail(*std::exchange(state_->refuse, std::nullopt));
    const auto* remote = state_->negotiator.remote_parsed();
    if (!remote) return fail("could not add the ICE candidate: there is no remote description");
    if (candidate.sdp_mid && !remote->media_by_mid(*candidate.sdp_mid)) {
        return fail(fmt::format("could not add the ICE candidate: no media section has the mid \"{}\"", *candidate.sdp_mid));
    }
    if (!candidate.candidate.empty() && !candidate.candidate.starts_with("candidate:")) {
        return fail("could not add the ICE candidate: the line does not start with \"candidate:\"");
    }
    state_->candidates.push_back(std::move(candidate));
    return {};
}

void FakePeerConnection::restart_ice() {
    std::lock_guard lock(state_->mutex);
    state_->negotiator.restart_ice(random_ice_credentials(kFakeFingerprint));
}

std::optional<SessionDescriptionInit> FakePeerConnection::local_description() const {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.local_description();
}

std::optional<SessionDescriptionInit> FakePeerConnection::remote_description() const {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.remote_description();
}

SignalingState FakePeerConnection::signaling_state() const {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.state();
}

PeerConnectionState FakePeerConnection::connection_state() const {
    std::lock_guard lock(state_->mutex);
    return state_->connection;
}

IceConnectionState FakePeerConnection::ice_connection_state() const {
    switch (connection_state()) {
        case PeerConnectionState::New: return IceConnectionState::New;
        case PeerConnectionState::Connecting: return IceConnectionState::Checking;
        case PeerConnectionState::Connected: return IceConnectionState::Connected;
        case PeerConnectionState::Disconnected: return IceConnectionState::Disconnected;
        case PeerConnectionState::Failed: return IceConnectionState::Failed;
        case PeerConnectionState::Closed: return IceConnectionState::Closed;
    }
    return IceConnectionState::Closed;
}

IceGatheringState FakePeerConnection::ice_gathering_state() const {
    std::lock_guard lock(state_->mutex);
    return state_->gathering;
}

std::vector<std::shared_ptr<RtpTransceiver>> FakePeerConnection::transceivers() const {
    std::lock_guard lock(state_->mutex);
    return state_->negotiator.transceivers();
}

StatsReport FakePeerConnection::get_stats() const {
    std::lock_guard lock(state_->mutex);
    auto report = state_->stats;
    state_->plane->add_stats(report);
    return report;
}

Result<void> FakePeerConnection::write_rtcp(rtp::RtcpCompound compound) { return state_->plane->write_rtcp(std::move(compound)); }

const runtime::Receiver<PeerEvent>& FakePeerConnection::events() const { return state_->events; }

runtime::awaitable<void> FakePeerConnection::close() {
    close_now();
    co_return;
}

void FakePeerConnection::close_now() {
    std::vector<std::shared_ptr<DataChannel>> channels;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed) return;
        state_->closed = true;
        state_->negotiator.close();
        channels = state_->local_channels;
        channels.insert(channels.end(), state_->remote_channels.begin(), state_->remote_channels.end());
    }
    state_->plane->close();
    for (auto& c : channels) c->closed();
    set_connection_state(PeerConnectionState::Closed);
}

void FakePeerConnection::set_connection_state(PeerConnectionState state, std::optional<Error> error) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->connection == state) return;
        state_->connection = state;
    }
    state_->emit(IceConnectionStateChanged{ice_connection_state()});
    state_->emit(ConnectionStateChanged{state, std::move(error)});
    if (state == PeerConnectionState::Closed) {
        std::lock_guard lock(state_->mutex);
        state_->sender.reset();
    }
}

void FakePeerConnection::gather(IceCandidate candidate) {
    {
        std::lock_guard lock(state_->mutex);
        candidate.username_fragment = state_->negotiator.local_transport().ice_ufrag;
        state_->gathering = IceGatheringState::Gathering;
    }
    state_->emit(IceCandidateGathered{std::move(candidate)});
}

void FakePeerConnection::open_data_channels() {
    std::vector<std::shared_ptr<DataChannel>> channels;
    {
        std::lock_guard lock(state_->mutex);
        channels = state_->local_channels;
    }
    for (auto& c : channels) {
        c->opened();
        state_->emit(DataChannelOpened{c, false});
    }
}

std::shared_ptr<DataChannel> FakePeerConnection::open_remote_data_channel(std::string label, DataChannelInit init) {
    auto channel = std::make_shared<DataChannel>(std::move(label), init);
    {
        std::lock_guard lock(state_->mutex);
        const std::uint16_t stream = init.id.value_or(static_cast<std::uint16_t>(1 + 2 * state_->remote_channels.size()));
        channel->attach(state_->channels, stream);
        state_->channels->track(stream, channel);
        state_->remote_channels.push_back(channel);
    }
    channel->opened();
    state_->emit(DataChannelOpened{channel, true});
    return channel;
}

Result<void> FakePeerConnection::deliver_rtp(rtp::RtpPacket packet) {
    return state_->plane->receive(rtp::Message{std::move(packet), {}}, runtime::now());
}

Result<void> FakePeerConnection::deliver_rtcp(rtp::RtcpCompound compound) {
    return state_->plane->receive(rtp::Message{std::move(compound), {}}, runtime::now());
}

void FakePeerConnection::run_timers() { state_->plane->handle_timeout(runtime::now()); }

std::vector<rtp::Message> FakePeerConnection::take_sent() { return state_->plane->take_writes(); }

std::vector<std::pair<std::string, DataChannelMessage>> FakePeerConnection::take_channel_messages() {
    return state_->channels->take();
}

std::vector<IceCandidateInit> FakePeerConnection::added_candidates() const {
    std::lock_guard lock(state_->mutex);
    return state_->candidates;
}

void FakePeerConnection::refuse_next_candidate(Error error) {
    std::lock_guard lock(state_->mutex);
    state_->refuse = std::move(error);
}

void FakePeerConnection::set_stats(StatsReport report) {
    std::lock_guard lock(state_->mutex);
    state_->stats = std::move(report);
}

bool FakePeerConnection::closed() const {
    std::lock_guard lock(state_->mutex);
    return state_->closed;
}

}  // namespace quillmarsh::rtc::peer_connection
