#include "quillmarsh/rtc/turn/client.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::rtc::turn {
namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::turn"};

using namespace std::chrono_literals;
using stun::Class;
using stun::Message;
using stun::Method;
namespace attr = stun::attr;

constexpr Duration kInitialRto = 500ms;
constexpr int kMaxSends = 4;  // 7.5 s before an unanswered request fails
constexpr auto kPermissionRefresh = 240s;  // permissions last 300 s
constexpr auto kChannelRefresh = 540s;     // channel bindings last 600 s
constexpr std::size_t kMaxQueued = 32;

Method method_of(auto kind) {
    using K = decltype(kind);
    switch (kind) {
        case K::Allocate: return Method::Allocate;
        case K::Refresh: return Method::Refresh;
        case K::Permission: return Method::CreatePermission;
        case K::ChannelBind: return Method::ChannelBind;
    }
    return Method::Allocate;
}

}  // namespace

bool is_channel_data(ByteView packet) { return packet.size() >= 4 && (packet[0] & 0xC0) == 0x40; }

Client::Client(ClientConfig config) : config_(std::move(config)) {}

void Client::allocate(Instant now) {
    if (state_ != State::Idle) return;
    state_ = State::Allocating;
    auto request = Message::request(Method::Allocate);
    request.add_requested_transport_udp().add_u32(attr::kLifetime, static_cast<std::uint32_t>(config_.lifetime.count()));
    start(Kind::Allocate, std::move(request), {}, now);
}

void Client::authenticate(Message& request) const {
    if (!realm_ || !nonce_) return;
    request.add_text(attr::kUsername, config_.username).add_text(attr::kRealm, *realm_).add_text(attr::kNonce, *nonce_);
}

void Client::start(Kind kind, Message request, const net::SocketAddress& peer, Instant now) {
    Transaction t{kind, std::move(request), peer, now, kInitialRto};
    auto id = t.request.transaction_id();
    auto [it, inserted] = transactions_.emplace(id, std::move(t));
    send_transaction(it->second, now);
}

void Client::send_transaction(Transaction& t, Instant now) {
    Message wire = t.request;
    authenticate(wire);
    transmits_.push_back(key_.empty() ? wire.encode() : wire.encode(ByteView(key_), true));
    ++t.sends;
    t.next_send = now + t.rto;
    t.rto *= 2;
}

std::optional<PeerData> Client::handle_packet(ByteView packet, Instant now) {
    if (state_ == State::Closed) return std::nullopt;
    // Without an allocation the server relays nothing, so peer data now is forged.
    const bool allocated = state_ == State::Allocated;
    if (is_channel_data(packet)) {
        if (!allocated) return std::nullopt;
        std::uint16_t number = static_cast<std::uint16_t>(packet[0] << 8 | packet[1]);
        std::size_t length = static_cast<std::size_t>(packet[2] << 8 | packet[3]);
        if (length > packet.size() - 4) return std::nullopt;
        for (const auto& [peer, channel] : channels_)
            if (channel.number == number && channel.bound)
                return PeerData{peer, Bytes(packet.begin() + 4, packet.begin() + 4 + static_cast<std::ptrdiff_t>(length))};
        return std::nullopt;
    }
    auto message = Message::parse(packet);
    if (!message) return std::nullopt;
    if (message->cls() == Class::Indication && message->method() == Method::Data) {
        auto peer = message->xor_address(attr::kXorPeerAddress);
        auto data = message->data();
        if (!allocated || !peer || !data || !permissions_.contains(peer->ip)) return std::nullopt;
        return PeerData{*peer, Bytes(data->begin(), data->end())};
    }
    if (message->cls() == Class::Success || message->cls() == Class::Error) on_response(*message, now);
    return std::nullopt;
}

void Client::on_response(const Message& response, Instant now) {
    auto it = transactions_.find(response.transaction_id());
    if (it == transactions_.end()) return;
    // Once we hold a key, only answers that prove the server knows it count.
    if (!key_.empty() && !response.verify_integrity(key_) &&
        !(response.cls() == Class::Error && response.error() &&
          (response.error()->code == stun::error_code::kUnauthorized || response.error()->code == stun::error_code::kStaleNonce)))
        return;
    Transaction t = std::move(it->second);
    transactions_.erase(it);
    if (response.cls() == Class::Success) return on_success(t, response, now);

    auto error = response.error().value_or(stun::ErrorCode{400, "no error code"});
    bool auth_challenge = error.code == stun::error_code::kUnauthorized && key_.empty();
    bool stale = error.code == stun::error_code::kStaleNonce;
    if ((auth_challenge || stale) && !t.retried_auth && response.text(attr::kNonce)) {
        nonce_ = std::string(*response.text(attr::kNonce));
        if (auto realm = response.text(attr::kRealm)) realm_ = std::string(*realm);
        if (!realm_) return on_failure(t, Error("the TURN server sent no realm"), now);
        key_ = stun::long_term_key(config_.username, *realm_, config_.password);
        Message retry(t.request.method(), Class::Request, stun::random_transaction_id());
        for (const auto& a : t.request.attributes()) retry.add(a.type, a.value);
        Transaction again{t.kind, std::move(retry), t.peer, now, kInitialRto, 0, true};
        auto id = again.request.transaction_id();
        send_transaction(transactions_.emplace(id, std::move(again)).first->second, now);
        return;
    }
    on_failure(t, Error(fmt::format("the TURN server answered {} {}", error.code, error.reason)), now);
}

void Client::on_success(const Transaction& t, const Message& response, Instant now) {
    switch (t.kind) {
        case Kind::Allocate: {
            auto relayed = response.xor_address(attr::kXorRelayedAddress);
            auto mapped = response.xor_address(attr::kXorMappedAddress);
            if (!relayed || !mapped) return on_failure(t, Error("the TURN server sent no relayed address"), now);
            state_ = State::Allocated;
            relayed_ = relayed;
            auto lifetime = std::chrono::seconds(response.u32(attr::kLifetime).value_or(600));
            refresh_at_ = now + std::max<Duration>(lifetime - 60s, lifetime / 2);
            log::debug(kLog, "allocated {} on {}", *relayed, config_.server);
            events_.push_back(Allocated{*relayed, *mapped});
            break;
        }
        case Kind::Refresh: {
            auto lifetime = std::chrono::seconds(response.u32(attr::kLifetime).value_or(600));
            if (state_ == State::Allocated) refresh_at_ = now + std::max<Duration>(lifetime - 60s, lifetime / 2);
            break;
        }
        case Kind::Permission: {
            auto& p = permissions_[t.peer.ip];
            p.granted = true;
            p.pending = false;
            p.refresh_at = now + kPermissionRefresh;
            auto queued = std::move(p.queued);
            p.queued.clear();
            for (auto& [peer, bytes] : queued) (void)send_to(peer, bytes, now);
            break;
        }
        case Kind::ChannelBind: {
            auto it = channels_.find(t.peer);
            if (it == channels_.end()) break;
            it->second.bound = true;
            it->second.pending = false;
            it->second.refresh_at = now + kChannelRefresh;
            break;
        }
    }
}

void Client::on_failure(const Transaction& t, Error error, Instant now) {
    (void)now;
    switch (t.kind) {
        case Kind::Allocate:
        case Kind::Refresh:
            if (state_ == State::Closed) return;
            log::debug(kLog, "allocation on {} failed: {}", config_.server, error);
            state_ = State::Failed;
            events_.push_back(AllocationFailed{std::move(error).context(
                fmt::format("could not keep an allocation on TURN server {}", config_.server))});
            break;
        case Kind::Permission: permissions_.erase(t.peer.ip); break;
        case Kind::ChannelBind: channels_.erase(t.peer); break;
    }
}

void Client::handle_timeout(Instant now) {
    std::vector<stun::TransactionId> expired;
    for (auto& [id, t] : transactions_) {
        if (t.next_send > now) continue;
        if (t.sends >= kMaxSends) expired.push_back(id);
        else send_transaction(t, now);
    }
    for (const auto& id : expired) {
        auto t = std::move(transactions_.at(id));
        transactions_.erase(id);
        on_failure(t, Error("the TURN server did not answer", ErrorKind::TimedOut), now);
    }
    if (state_ != State::Allocated) return;
    if (refresh_at_ && *refresh_at_ <= now) {
        refresh_at_.reset();
        refresh(static_cast<std::uint32_t>(config_.lifetime.count()), now);
    }
    for (auto& [ip, p] : permissions_)
        if (p.granted && !p.pending && p.refresh_at <= now) request_permission(ip, now);
    for (auto& [peer, channel] : channels_)
        if (channel.bound && !channel.pending && channel.refresh_at <= now) request_channel(peer, channel, now);
}

std::optional<Instant> Client::poll_timeout() const {
    std::optional<Instant> next;
    auto consider = [&](Instant t) {
        if (!next || t < *next) next = t;
    };
    for (const auto& [id, t] : transactions_) consider(t.next_send);
    if (state_ == State::Allocated) {
        if (refresh_at_) consider(*refresh_at_);
        for (const auto& [ip, p] : permissions_)
            if (p.granted && !p.pending) consider(p.refresh_at);
        for (const auto& [peer, c] : channels_)
            if (c.bound && !c.pending) consider(c.refresh_at);
    }
    return next;
}

std::optional<Bytes> Client::poll_transmit() {
    if (transmits_.empty()) return std::nullopt;
    auto bytes = std::move(transmits_.front());
    transmits_.pop_front();
    return bytes;
}

std::optional<Event> Client::poll_event() {
    if (events_.empty()) return std::nullopt;
    auto event = std::move(events_.front());
    events_.pop_front();
    return event;
}

void Client::request_permission(const net::IpAddress& ip, Instant now) {
    auto& p = permissions_[ip];
    p.pending = true;
    auto request = Message::request(Method::CreatePermission);
    request.add_xor_address(attr::kXorPeerAddress, net::SocketAddress{ip, 0});
    start(Kind::Permission, std::move(request), net::SocketAddress{ip, 0}, now);
}

void Client::request_channel(const net::SocketAddress& peer, Channel& channel, Instant now) {
    channel.pending = true;
    auto request = Message::request(Method::ChannelBind);
    request.add_channel_number(channel.number).add_xor_address(attr::kXorPeerAddress, peer);
    start(Kind::ChannelBind, std::move(request), peer, now);
}

void Client::refresh(std::uint32_t lifetime, Instant now) {
    auto request = Message::request(Method::Refresh);
    request.add_u32(attr::kLifetime, lifetime);
    start(Kind::Refresh, std::move(request), {}, now);
}

Result<void> Client::send_to(const net::SocketAddress& peer, ByteView bytes, Instant now) {
    if (state_ != State::Allocated) return fail("the TURN allocation is not ready", ErrorKind::Closed);
    if (auto c = channels_.find(peer); c != channels_.end() && c->second.bound) {
        Bytes out{static_cast<std::uint8_t>(c->second.number >> 8), static_cast<std::uint8_t>(c->second.number),
                  static_cast<std::uint8_t>(bytes.size() >> 8), static_cast<std::uint8_t>(bytes.size())};
        out.insert(out.end(), bytes.begin(), bytes.end());
        transmits_.push_back(std::move(out));
        return {};
    }
    auto& p = permissions_[peer.ip];
    if (!p.granted) {
        if (p.queued.size() >= kMaxQueued) return fail("too many datagrams wait for a TURN permission");
        p.queued.emplace_back(peer, Bytes(bytes.begin(), bytes.end()));
        if (!p.pending) request_permission(peer.ip, now);
        return {};
    }
    auto indication = Message::indication(Method::Send);
    indication.add_xor_address(attr::kXorPeerAddress, peer).add(attr::kData, bytes);
    transmits_.push_back(indication.encode());
    return {};
}

void Client::bind_channel(const net::SocketAddress& peer, Instant now) {
    if (state_ != State::Allocated || channels_.contains(peer) || next_channel_ > 0x4FFF) return;
    auto& channel = channels_[peer];
    channel.number = next_channel_++;
    request_channel(peer, channel, now);
}

void Client::close(Instant now) {
    if (state_ == State::Allocated) {
        transactions_.clear();
        refresh(0, now);
    }
    state_ = State::Closed;
    events_.clear();
}

}  // namespace quillmarsh::rtc::turn
