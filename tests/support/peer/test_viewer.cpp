#include "quillmarsh/test_support/test_viewer.hpp"

#include <ctime>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"
#include "quillmarsh/realtime/phoenix_frames.hpp"
#include "quillmarsh/realtime/realtime_url.hpp"
#include "quillmarsh/realtime/sealed_records.hpp"
#include "quillmarsh/records/payload.hpp"
#include "quillmarsh/runtime/queue.hpp"
#include "quillmarsh/runtime/select.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::test_support {

namespace pc = rtc::peer_connection;
namespace signal = records::signal;
using realtime::InboundFrame;
using realtime::WebsocketMessage;

namespace {

constexpr std::chrono::seconds kHeartbeatPeriod{25};
constexpr std::chrono::seconds kJoinLimit{10};

pc::RtpCodecParameters codec(const char* mime, std::uint32_t rate, std::uint16_t channels, const char* fmtp,
                             std::uint8_t payload_type) {
    return pc::RtpCodecParameters{pc::RtpCodecCapability{mime, rate, channels, fmtp, {}}, payload_type};
}

// The viewer's codecs and feedback, FlexFEC last; its own FlexFEC receiver is no part of it.
Result<pc::PeerConnectionParts> viewer_parts(const TestViewer::Options& options) {
    pc::PeerConnectionParts parts;
    auto& media = parts.media;
    const auto h264 = codec("video/H264", 90000, 0, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", 102);
    if (auto ok = media.register_codec(h264, pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    const auto opus = codec("audio/opus", 48000, 2, "minptime=10;useinbandfec=1;stereo=1", 111);
    if (auto ok = media.register_codec(opus, pc::MediaKind::Audio); !ok) return fail(std::move(ok.error()));
    if (auto ok = pc::register_default_interceptors(media, parts.interceptors); !ok) return fail(std::move(ok.error()));
    const auto flexfec = codec("video/flexfec-03", 90000, 0, "repair-window=10000000", 53);
    if (auto ok = media.register_codec(flexfec, pc::MediaKind::Video); !ok) return fail(std::move(ok.error()));
    parts.settings.bind_addresses = {options.bind};
    parts.settings.srtp_replay_window = 4096;
    parts.settings.socket_wrapper = options.socket_wrapper;
    if (!options.stun_urls.empty()) parts.configuration.ice_servers.push_back(pc::IceServer{.urls = options.stun_urls});
    return parts;
}

const pc::DataChannelInit& channel_init(std::string_view label) {
    static const pc::DataChannelInit reliable{};
    static const pc::DataChannelInit unreliable{.ordered = false, .max_retransmits = 0};
    return label == "motion-v1" ? unreliable : reliable;
}

std::uint64_t unix_seconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

}  // namespace

Result<ViewerGrant> ViewerGrant::issue(local_backend::LocalBackend& backend, const local_backend::Device& device,
                                       std::string session_id, std::chrono::seconds lifetime) {
    auto* realtime = backend.realtime();
    auto settings = backend.state().realtime();
    if (realtime == nullptr || !settings) return fail("the local backend runs no realtime service");
    auto ticket = local_backend::issue_session_ticket(local_backend::test_ticket_signing_key(),
                                                      {.device_id = device.id,
                                                       .agent_token = device.agent_token,
                                                       .session_id = session_id,
                                                       .expires_at = unix_seconds() + lifetime.count()});
    if (!ticket) return fail(std::move(ticket.error()));
    return ViewerGrant{.realtime_url = realtime->url(),
                       .anon_key = settings->anon_key,
                       .channel = device.signaling_channel,
                       .ca_pem = backend.ca_pem(),
                       .session_id = std::move(session_id),
                       .ticket = std::move(*ticket)};
}

TestViewer::TestViewer(ViewerGrant grant, Options options)
    : grant_(std::move(grant)), options_(std::move(options)), topic_("realtime:" + grant_.channel) {}

Result<std::unique_ptr<TestViewer>> TestViewer::join(ViewerGrant grant, Options options) {
    auto key = base64::decode(grant.ticket.session_key);
    if (!key || key->size() != 32) return fail("the grant's session key is not 32 bytes of base64");
    std::unique_ptr<TestViewer> viewer(new TestViewer(std::move(grant), std::move(options)));
    viewer->key_.assign(key->begin(), key->end());
    if (auto joined = viewer->runtime_.block_on(viewer->open_channel()); !joined) return fail(std::move(joined.error()));
    auto [texts_tx, texts_rx] = runtime::unbounded<std::string>();
    viewer->frames_out_ = std::move(texts_tx);
    viewer->tasks_.push_back(viewer->runtime_.spawn(write_frames(viewer.get(), std::move(texts_rx))));
    viewer->tasks_.push_back(viewer->runtime_.spawn(read_frames(viewer.get())));
    return viewer;
}

TestViewer::~TestViewer() {
    // Every task ends on its own: the peer's events and channels end with the peer, the reader with
    // the connection, the writer with its queue. Aborting a task inside a websocket read instead
    // races the read's completion on another worker thread (a use after free in the cancellation).
    if (peer_) runtime_.block_on(peer_->close());
    if (connection_) connection_->close();
    frames_out_.reset();
    for (auto& task : tasks_) {
        auto ended = runtime_.block_on(runtime::timeout(std::chrono::seconds(5), task.join()));
        if (!ended) {
            task.abort();
            runtime_.block_on(task.join());
        }
    }
    tasks_.clear();
    // The connection and the peer belong to the runtime's reactor: gone before it.
    connection_.reset();
    peer_.reset();
}

runtime::awaitable<Result<void>> TestViewer::open_channel() {
    auto url = realtime::realtime_websocket_url(grant_.realtime_url, grant_.anon_key);
    if (!url) co_return fail(std::move(url.error()));
    std::shared_ptr<realtime::WebsocketConnector> connector = realtime::make_websocket_connector(
        {.extra_root_certificates = grant_.ca_pem, .idle_limit = std::nullopt});
    auto connecting = connector->connect(*url);
    auto connection = co_await std::move(connecting);
    if (!connection) co_return fail(std::move(connection.error()).context("could not reach the realtime service"));
    connection_ = std::move(*connection);
    auto writing = connection_->write_text(realtime::join_frame(topic_, grant_.anon_key, 1));
    auto written = co_await std::move(writing);
    if (!written) co_return written;
    const runtime::Instant deadline = runtime::now() + kJoinLimit;
    for (;;) {
        auto reading = connection_->read();
        auto read = co_await runtime::timeout_at(deadline, std::move(reading));
        if (!read) co_return fail("the realtime service did not answer the join");
        Result<WebsocketMessage>& message = *read;
        if (!message) co_return fail(std::move(message.error()));
        if (message->kind == WebsocketMessage::Kind::End || message->kind == WebsocketMessage::Kind::Close) {
            co_return fail("the realtime service closed before the join completed");
        }
        const InboundFrame frame = realtime::read_inbound_frame(message->data);
        if (frame.kind != InboundFrame::Kind::Reply || frame.topic != topic_) continue;
        if (!frame.ok) co_return fail(fmt::format("join refused: {}", frame.detail));
        co_return Result<void>{};
    }
}

// One write at a time on the websocket: signals in the order they were queued, and heartbeats.
runtime::awaitable<void> TestViewer::write_frames(TestViewer* viewer, runtime::Receiver<std::string> texts) {
    runtime::Interval heartbeat(kHeartbeatPeriod);
    co_await heartbeat.tick();  // the first tick comes at once
    for (;;) {
        auto next = co_await runtime::select(heartbeat.tick(), texts.recv());
        std::string text;
        if (next.index() == 0) {
            std::lock_guard lock(viewer->mutex_);
            text = realtime::heartbeat_frame(viewer->next_ref_++);
        } else {
            auto queued = std::get<1>(std::move(next));
            if (!queued) co_return;
            text = std::move(*queued);
        }
        auto writing = viewer->connection_->write_text(std::move(text));
        auto written = co_await std::move(writing);
        if (!written) co_return viewer->note_error(fmt::format("realtime write: {}", written.error().chain_text()));
    }
}

runtime::awaitable<void> TestViewer::read_frames(TestViewer* viewer) {
    for (;;) {
        auto reading = viewer->connection_->read();
        Result<WebsocketMessage> message = co_await std::move(reading);
        if (!message || message->kind == WebsocketMessage::Kind::End || message->kind == WebsocketMessage::Kind::Close) {
            co_return;
        }
        if (message->kind == WebsocketMessage::Kind::Text) viewer->on_frame(message->data);
    }
}

// The host's signals of this session; everything else on the channel (other viewers' included) is not ours.
void TestViewer::on_frame(const std::string& text) {
    const InboundFrame frame = realtime::read_inbound_frame(text);
    if (frame.kind != InboundFrame::Kind::Signal) return;
    auto envelope = realtime::read_envelope(frame.signal);
    if (!envelope || envelope->session_id != grant_.session_id) return;
    auto plain = realtime::open_payload(key_, envelope->iv, envelope->data, "signal authentication failed");
    if (!plain) return;
    auto payload = records::read_signal_payload(*plain, json::kViewer);
    if (!payload || records::signal_from(payload->message) != "host") return;
    if (records::signal_session_id(payload->message) != grant_.session_id) return;
    on_host_message(std::move(payload->message));
}

void TestViewer::on_host_message(records::SignalMessage message) {
    if (auto* answer = std::get_if<signal::Answer>(&message); answer && peer_) {
        auto description = pc::SessionDescriptionInit::answer(answer->sdp);
        if (!description) {
            note_error(fmt::format("the host's answer: {}", description.error().chain_text()));
        } else if (auto applied = peer_->set_remote_description(std::move(*description)); !applied) {
            note_error(fmt::format("applying the host's answer: {}", applied.error().chain_text()));
        }
    } else if (auto* ice = std::get_if<signal::Ice>(&message)) {
        {
            std::lock_guard lock(mutex_);
            host_candidates_.push_back(ice->candidate.candidate);
        }
        if (peer_ && !ice->candidate.candidate.empty()) {
            pc::IceCandidateInit init{.candidate = ice->candidate.candidate,
                                      .sdp_mid = ice->candidate.sdp_mid,
                                      .sdp_mline_index = ice->candidate.sdp_m_line_index,
                                      .username_fragment = ice->candidate.username_fragment};
            if (auto added = peer_->add_ice_candidate(std::move(init)); !added) {
                note_error(fmt::format("the host's candidate '{}': {}", ice->candidate.candidate, added.error().chain_text()));
            }
        }
    }
    std::lock_guard lock(mutex_);
    signals_.push_back(std::move(message));
    changed_.notify_all();
}

records::SignalMessage TestViewer::hello() const {
    return signal::Hello{.from = "viewer", .session_id = grant_.session_id, .caps = options_.caps};
}

records::SignalMessage TestViewer::bye() const { return signal::Bye{.from = "viewer", .session_id = grant_.session_id}; }

Result<json::Value> ViewerGrant::seal(const records::SignalMessage& message, std::uint64_t seq) const {
    const bool with_ticket = std::holds_alternative<signal::Hello>(message) || std::holds_alternative<signal::Offer>(message);
    auto key = base64::decode(ticket.session_key);
    if (!key) return fail(std::move(key.error()));
    auto sealed = realtime::seal_payload(*key, records::write_signal_payload(message, seq));
    if (!sealed) return fail(std::move(sealed.error()));
    return realtime::write_envelope(session_id, *sealed,
                                    with_ticket ? std::optional<std::string_view>(ticket.ticket) : std::nullopt,
                                    realtime::NoTicket::LeftOut);
}

Result<void> TestViewer::send(const records::SignalMessage& message) {
    std::string frame;
    {
        std::lock_guard lock(mutex_);
        auto envelope = grant_.seal(message, next_seq_++);
        if (!envelope) return fail(std::move(envelope.error()));
        frame = realtime::signal_broadcast_frame(topic_, *envelope, next_ref_++);
    }
    return queue_text(std::move(frame));
}

Result<void> TestViewer::broadcast(const json::Value& envelope) {
    std::string frame;
    {
        std::lock_guard lock(mutex_);
        frame = realtime::signal_broadcast_frame(topic_, envelope, next_ref_++);
    }
    return queue_text(std::move(frame));
}

Result<void> TestViewer::queue_text(std::string text) {
    if (frames_out_->try_send(std::move(text)) != runtime::TrySend::Sent) return fail("the realtime channel is gone");
    return {};
}

Result<void> TestViewer::create_peer() {
    auto parts = viewer_parts(options_);
    if (!parts) return fail(std::move(parts.error()));
    auto created = runtime_.block_on(pc::create_peer_connection(std::move(*parts)));
    if (!created) return fail(std::move(created.error()).context("could not create the peer connection"));
    peer_ = std::move(*created);
    for (auto kind : {pc::MediaKind::Video, pc::MediaKind::Audio}) {
        if (auto added = peer_->add_transceiver(kind, {.direction = rtc::sdp::Direction::RecvOnly}); !added) {
            return fail(std::move(added.error()));
        }
    }
    for (std::string_view label : kViewerChannels) {
        auto channel = peer_->create_data_channel(std::string(label), channel_init(label));
        if (!channel) return fail(std::move(channel.error()));
        {
            std::lock_guard lock(mutex_);
            channels_.emplace(std::string(label), *channel);
        }
        tasks_.push_back(runtime_.spawn(read_channel(this, *channel)));
    }
    tasks_.push_back(runtime_.spawn(follow_peer(this)));
    return {};
}

Result<void> TestViewer::offer() {
    if (peer_) return fail("this viewer has offered already");
    if (auto created = create_peer(); !created) return created;
    if (auto sent = send(hello()); !sent) return sent;
    auto offer = peer_->create_offer();
    if (!offer) return fail(std::move(offer.error()));
    const std::string sdp = offer->sdp;
    if (auto set = peer_->set_local_description(std::move(*offer)); !set) return set;
    return send(signal::Offer{.from = "viewer", .session_id = grant_.session_id, .sdp = sdp});
}

runtime::awaitable<void> TestViewer::follow_peer(TestViewer* viewer) {
    const auto& events = viewer->peer_->events();
    while (auto event = co_await events.recv()) viewer->on_peer_event(std::move(*event));
}

runtime::awaitable<void> TestViewer::read_channel(TestViewer* viewer, std::shared_ptr<pc::DataChannel> channel) {
    while (auto message = co_await channel->read()) {
        std::lock_guard lock(viewer->mutex_);
        viewer->inbox_[channel->label()].emplace_back(message->data.begin(), message->data.end());
        viewer->changed_.notify_all();
    }
}

void TestViewer::on_peer_event(pc::PeerEvent event) {
    if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&event)) {
        auto init = gathered->candidate.to_json();
        if (!init) return note_error(init.error().chain_text());
        records::IceCandidateInit candidate{.candidate = init->candidate,
                                            .sdp_mid = init->sdp_mid,
                                            .sdp_m_line_index = init->sdp_mline_index,
                                            .username_fragment = init->username_fragment};
        if (auto sent = send(signal::Ice{.from = "viewer", .session_id = grant_.session_id, .candidate = candidate}); !sent) {
            note_error(sent.error().chain_text());
        }
        return;
    }
    std::lock_guard lock(mutex_);
    if (auto* opened = std::get_if<pc::DataChannelOpened>(&event)) {
        open_.insert(opened->channel->label());
    } else if (auto* track = std::get_if<pc::TrackAdded>(&event)) {
        tracks_.push_back(*track);
    } else if (auto* changed = std::get_if<pc::ConnectionStateChanged>(&event)) {
        state_ = changed->state;
        if (changed->error) errors_.push_back(changed->error->chain_text());
    }
    changed_.notify_all();
}

void TestViewer::note_error(std::string error) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(error));
    changed_.notify_all();
}

template <class Ready>
bool TestViewer::wait(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds patience, Ready ready) {
    return changed_.wait_for(lock, patience, ready);
}

std::optional<records::SignalMessage> TestViewer::next_signal(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    if (!wait(lock, patience, [&] { return !signals_.empty(); })) return std::nullopt;
    auto message = std::move(signals_.front());
    signals_.pop_front();
    return message;
}

std::vector<std::string> TestViewer::host_candidates() const {
    std::lock_guard lock(mutex_);
    return host_candidates_;
}

bool TestViewer::wait_channels_open(std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    return wait(lock, patience, [&] { return open_.size() == std::size(kViewerChannels); });
}

std::shared_ptr<pc::DataChannel> TestViewer::channel(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto found = channels_.find(label);
    return found == channels_.end() ? nullptr : found->second;
}

std::optional<std::string> TestViewer::next_message(std::string_view label, std::chrono::milliseconds patience) {
    std::unique_lock lock(mutex_);
    auto ready = [&] {
        auto found = inbox_.find(label);
        return found != inbox_.end() && !found->second.empty();
    };
    if (!wait(lock, patience, ready)) return std::nullopt;
    auto& queue = inbox_.find(label)->second;
    std::string text = std::move(queue.front());
    queue.pop_front();
    return text;
}

std::vector<pc::TrackAdded> TestViewer::remote_tracks() const {
    std::lock_guard lock(mutex_);
    return tracks_;
}

pc::PeerConnectionState TestViewer::connection_state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::vector<std::string> TestViewer::errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

}  // namespace quillmarsh::test_support
