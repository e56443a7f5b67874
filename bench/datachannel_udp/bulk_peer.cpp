#include "bulk_peer.hpp"

#include "page_signals.hpp"

namespace quillmarsh::bench {

namespace pc = rtc::peer_connection;
using Clock = std::chrono::steady_clock;

using tests::browser::candidate_from;
using tests::browser::candidate_message;
using tests::browser::description_message;
using tests::browser::member_text;

void BulkPeer::send_candidate(const pc::IceCandidate& candidate) {
    auto init = candidate.to_json();
    if (!init) return;
    signal_(candidate_message(*init));
}

void BulkPeer::on_event(pc::PeerEvent event) {
    if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&event)) {
        send_candidate(gathered->candidate);
    } else if (auto* opened = std::get_if<pc::DataChannelOpened>(&event)) {
        if (opened->remote) use_channel(opened->channel);
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
}

runtime::awaitable<void> BulkPeer::follow_events(BulkPeer* peer) {
    while (auto event = co_await peer->pc_->events().recv()) peer->on_event(std::move(*event));
}

runtime::awaitable<void> BulkPeer::read_channel(BulkPeer* peer, std::shared_ptr<pc::DataChannel> channel) {
    while (auto message = co_await channel->read()) {
        auto now = Clock::now();
        std::lock_guard lock(peer->mutex_);
        if (peer->received_ == 0) peer->first_ = now;
        peer->received_ += message->data.size();
        peer->last_ = now;
        if (peer->received_ >= peer->options_.total) peer->changed_.notify_all();
    }
}

runtime::awaitable<bool> BulkPeer::write_channel(BulkPeer* peer, std::shared_ptr<pc::DataChannel> channel) {
    const std::size_t size = peer->options_.message_size, total = peer->options_.total;
    std::vector<std::uint8_t> message(size, 0x42);
    const std::size_t most = 16 * size;
    for (std::size_t sent = 0; sent < total;) {
        if (channel->buffered_amount() >= most) {
            co_await channel->buffered_amount_low();
            if (channel->state() != pc::DataChannelState::Open) co_return false;
            continue;
        }
        std::size_t part = std::min(size, total - sent);
        if (!channel->send(std::span(message).first(part))) co_return false;
        sent += part;
    }
    co_return true;
}

Result<std::unique_ptr<BulkPeer>> BulkPeer::start(Options options, SignalOut signal) {
    std::unique_ptr<BulkPeer> peer(new BulkPeer(std::move(options), std::move(signal)));
    if (auto begun = peer->begin(); !begun) return fail(std::move(begun.error()));
    return peer;
}

Result<void> BulkPeer::begin() {
    pc::PeerConnectionParts parts;
    parts.settings.bind_addresses = {options_.bind_address};
    parts.settings.mdns_mode = pc::MdnsMode::Disabled;
    auto created = runtime_.block_on(pc::create_peer_connection(std::move(parts)));
    if (!created) return fail(std::move(created.error()).context("could not create the peer connection"));
    pc_ = std::move(*created);
    runtime_.spawn(follow_events(this));
    if (!options_.offer) return {};
    auto channel = pc_->create_data_channel("exchange");
    if (!channel) return fail(std::move(channel.error()).context("could not create the channel"));
    use_channel(*channel);
    auto offer = pc_->create_offer();
    if (!offer) return fail(std::move(offer.error()).context("could not create the offer"));
    if (auto set = pc_->set_local_description(*offer); !set) return fail(std::move(set.error()));
    signal_(description_message(*offer));
    return {};
}

BulkPeer::~BulkPeer() {
    if (pc_) runtime_.block_on(pc_->close());
}

// Our channel as it is created, the peer's as it opens; no message is lost meanwhile.
void BulkPeer::use_channel(std::shared_ptr<pc::DataChannel> channel) {
    channel->set_buffered_amount_low_threshold(4 * options_.message_size);
    {
        std::lock_guard lock(mutex_);
        channel_ = channel;
    }
    runtime_.spawn(read_channel(this, std::move(channel)));
}

void BulkPeer::add_candidate(const json::Value& candidate) {
    if (auto init = candidate_from(&candidate)) (void)pc_->add_ice_candidate(*init);
}

void BulkPeer::handle_signal(const json::Value& message) {
    auto type = member_text(message, "type");
    if (type == "candidate") {
        const json::Value* candidate = message.find("candidate");
        if (!candidate || candidate->is_null()) return;
        std::unique_lock lock(mutex_);
        if (!described_) return early_candidates_.push_back(*candidate);
        lock.unlock();
        return add_candidate(*candidate);
    }
    auto sdp = member_text(message, "sdp");
    auto remote = type == "offer" ? pc::SessionDescriptionInit::offer(sdp) : pc::SessionDescriptionInit::answer(sdp);
    if (!remote || !pc_->set_remote_description(*remote)) return;
    if (type == "offer") {
        auto answer = pc_->create_answer();
        if (!answer || !pc_->set_local_description(*answer)) return;
        signal_(description_message(*answer));
    }
    std::vector<json::Value> early;
    {
        std::lock_guard lock(mutex_);
        described_ = true;
        early.swap(early_candidates_);
    }
    for (const auto& candidate : early) add_candidate(candidate);
}

bool BulkPeer::send_all(std::chrono::milliseconds open_timeout) {
    std::shared_ptr<pc::DataChannel> channel;
    {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, open_timeout, [this] { return open_ && channel_; })) return false;
        channel = channel_;
    }
    return runtime_.block_on(write_channel(this, std::move(channel)));
}

std::optional<Transfer> BulkPeer::wait_received(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [this] { return received_ >= options_.total; })) return std::nullopt;
    return Transfer{received_, last_ - first_};
}

}  // namespace quillmarsh::bench
