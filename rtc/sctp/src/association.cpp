#include "quillmarsh/rtc/sctp/association.hpp"

#include <algorithm>
#include <deque>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/rtc/common/timer.hpp"
#include "cookie.hpp"
#include "pacer.hpp"
#include "receive_queue.hpp"
#include "retransmission_queue.hpp"
#include "rto.hpp"
#include "send_queue.hpp"
#include "stream_reset.hpp"

namespace quillmarsh::rtc::sctp {

namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::sctp"};
// The pacing rate runs ahead of cwnd / srtt while the window grows, as TCP pacing does.
constexpr double kSlowStartPacingGain = 2.0;
// The largest burst pacing lets go at once: this long at the pacing rate, and never under a few packets.
constexpr auto kPacingBurst = std::chrono::microseconds(500);
constexpr std::uint32_t kPacingBurstPackets = 4;
// The "Out of Resource" error cause (RFC 4960 section 3.3.10.4): code 4, length 4.
constexpr std::uint8_t kOutOfResourceCause[] = {0x00, 0x04, 0x00, 0x04};

std::uint32_t random_u32() {
    std::uint32_t value = 0;
    while (value == 0) crypto::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof value));
    return value;
}

}  // namespace

struct Association::Impl {
    AssociationConfig config;
    AssociationState state = AssociationState::Closed;
    bool finished = false;  // aborted or shut down: ignores everything
    Instant now{};
    std::array<std::uint8_t, 32> secret{};
    std::deque<AssociationEvent> events;
    std::deque<Bytes> special_packets;  // INIT, INIT ACK, ABORT: each with its own verification tag
    std::deque<Chunk> control;          // bundled ahead of DATA
    AssociationStats stats;

    // Handshake.
    std::uint32_t local_tag = 0;
    std::uint32_t peer_tag = 0;
    std::uint32_t local_initial_tsn = 0;
    std::uint32_t peer_initial_tsn = 0;   // from the INIT ACK, until COOKIE ACK
    std::uint32_t peer_initial_rwnd = 0;
    std::uint16_t outbound_streams = 0;  // ours, limited by what the peer takes in
    Timer t1;                            // INIT, COOKIE ECHO, SHUTDOWN, SHUTDOWN ACK
    Bytes cookie_echo;

    // Sending.
    SendQueue unsent;
    RetransmissionQueue sent;
    Rto rto;
    Timer t3;
    Pacer pacer;

    // Receiving.
    ReceiveQueue received;
    bool sack_due = false;
    Timer delayed_sack;
    int packets_since_sack = 0;
    std::uint32_t last_advertised_rwnd = 0;

    StreamReset reset;

    explicit Impl(AssociationConfig c)
        : config(std::move(c)),
          t1({config.rto_initial, config.rto_max, static_cast<std::uint32_t>(config.max_init_retransmits)}),
          unsent(max_payload()),
          sent(unsent, static_cast<std::uint32_t>(config.mtu)),
          rto(config.rto_initial, config.rto_min, config.rto_max),
          t3({config.rto_initial, config.rto_max, static_cast<std::uint32_t>(config.max_retransmits)}),
          received(config.side, config.max_receive_buffer, config.max_message_size),
          delayed_sack({config.delayed_ack, config.delayed_ack}),
          reset(unsent, received, control, events, config.rto_max) {
        crypto::random_bytes(secret);
        outbound_streams = config.streams;
        last_advertised_rwnd = config.max_receive_buffer;
    }

    std::size_t max_payload() const { return config.mtu - kCommonHeaderSize - kDataChunkHeaderSize; }
    std::uint32_t mtu() const { return static_cast<std::uint32_t>(config.mtu); }

    // Packets.
    void queue_special(std::uint32_t tag, Chunk chunk) {
        Packet packet{{config.local_port, config.remote_port, tag}, {}};
        packet.chunks.push_back(std::move(chunk));
        special_packets.push_back(serialize_packet(packet));
    }
    InitChunk own_init(bool ack) const {
        InitChunk init;
        init.ack = ack;
        init.initiate_tag = local_tag;
        init.a_rwnd = config.max_receive_buffer;
        init.outbound_streams = config.streams;
        init.inbound_streams = config.streams;
        init.initial_tsn = local_initial_tsn;
        init.forward_tsn_supported = true;
        init.reconfig_supported = true;
        return init;
    }
    void choose_own_numbers() {
        if (local_tag != 0) return;
        local_tag = random_u32();
        local_initial_tsn = config.initial_tsn.value_or(random_u32());
    }
    bool sends_data() const {
        return state == AssociationState::Established || state == AssociationState::ShutdownPending ||
               state == AssociationState::ShutdownReceived;
    }
    // Data is ready and the windows would let some go, so a wake-up from the pacer would send it.
    bool data_waiting() const {
        return sends_data() && (sent.has_retransmits() || !unsent.empty()) && sent.window_allows(max_payload() / 2, false, false);
    }

    void handle_chunk(Chunk& chunk, const CommonHeader& header, bool& had_data);
    void handle_init(const InitChunk& init);
    void handle_init_ack(const InitChunk& init);
    void handle_cookie_echo(const CookieEchoChunk& echo, const CommonHeader& header);
    void establish(std::uint32_t peer_initial_tsn, std::uint32_t peer_a_rwnd);
    void handle_sack(const SackChunk& sack);
    void update_pacing();
    void start_t1(Duration interval);
    void start_t3();
    void handle_t1_timeout();
    void handle_t3_timeout();
    void finish(std::optional<Error> error);
    void abort_out_of_resource();
    void announce_reopened_window();
    void progress_shutdown();
    void add_data(std::size_t& size, std::vector<const DataChunk*>& data);
    std::optional<Bytes> build_packet();
};

void Association::Impl::finish(std::optional<Error> error) {
    if (finished) return;
    finished = true;
    state = AssociationState::Closed;
    t1.stop();
    t3.stop();
    delayed_sack.stop();
    reset.stop();
    if (error) log::warn(kLog, "association closed: {}", *error);
    events.push_back(Closed{std::move(error)});
}

void Association::Impl::abort_out_of_resource() {
    queue_special(peer_tag, AbortChunk{Bytes(std::begin(kOutOfResourceCause), std::end(kOutOfResourceCause))});
    finish(Error(fmt::format("out of resource: the peer's undelivered data would pass {} bytes", received.hard_cap()),
                 ErrorKind::InvalidData));
}

// A window that opens widely after the reader caught up is announced at once.
void Association::Impl::announce_reopened_window() {
    std::uint32_t window = received.a_rwnd();
    if (last_advertised_rwnd < config.max_receive_buffer / 2 && window >= last_advertised_rwnd + config.max_receive_buffer / 4)
        sack_due = true;
}

void Association::Impl::handle_init(const InitChunk& init) {
    if (state == AssociationState::Established || finished) return;
    choose_own_numbers();
    InitChunk ack = own_init(true);
    ack.cookie = make_cookie(secret, CookieState{local_tag, init.initiate_tag, local_initial_tsn, init.initial_tsn,
                                                 init.a_rwnd, init.inbound_streams, now.time_since_epoch()});
    queue_special(init.initiate_tag, std::move(ack));
}

void Association::Impl::handle_init_ack(const InitChunk& init) {
    if (state != AssociationState::CookieWait) return;
    peer_tag = init.initiate_tag;
    peer_initial_tsn = init.initial_tsn;
    peer_initial_rwnd = init.a_rwnd;
    outbound_streams = std::min(config.streams, init.inbound_streams);
    cookie_echo = init.cookie;
    state = AssociationState::CookieEchoed;
    control.push_back(CookieEchoChunk{cookie_echo});
    start_t1(config.rto_initial);
}

void Association::Impl::handle_cookie_echo(const CookieEchoChunk& echo, const CommonHeader& header) {
    auto cookie = open_cookie(secret, echo.cookie, now.time_since_epoch());
    if (!cookie || header.verification_tag != cookie->local_tag) return;
    if (local_tag != 0 && cookie->local_tag != local_tag) return;
    if (state != AssociationState::Established) {
        local_tag = cookie->local_tag;
        peer_tag = cookie->peer_tag;
        outbound_streams = std::min(config.streams, cookie->peer_inbound_streams);
        establish(cookie->peer_initial_tsn, cookie->peer_a_rwnd);
    }
    if (cookie->peer_tag == peer_tag) control.push_back(CookieAckChunk{});
}

void Association::Impl::establish(std::uint32_t peer_initial_tsn, std::uint32_t peer_a_rwnd) {
    if (state == AssociationState::Established) return;
    state = AssociationState::Established;
    received.start(peer_initial_tsn);
    sent.start(local_initial_tsn, peer_a_rwnd);
    reset.start(local_initial_tsn, peer_initial_tsn);
    t1.stop();
    log::debug(kLog, "association established").field("side", config.side == Side::Client ? "client" : "server");
    events.push_back(Connected{});
}

// Slow start doubles the window every round trip and would send each doubling at line rate; past it,
// the SACKs clock packets out as fast as the receiver drains them, and pacing there only cost
// throughput against receivers that read in batches.
void Association::Impl::update_pacing() {
    auto srtt = rto.srtt();
    if (!srtt || srtt->count() <= 0 || sent.cwnd() > sent.ssthresh()) return pacer.set_rate(std::nullopt, 0);
    double rate = kSlowStartPacingGain * sent.cwnd() / std::chrono::duration<double>(*srtt).count();
    double burst = std::max(static_cast<double>(kPacingBurstPackets * mtu()),
                            rate * std::chrono::duration<double>(kPacingBurst).count());
    pacer.set_rate(rate, burst);
}

void Association::Impl::handle_sack(const SackChunk& sack) {
    t3.reset();  // the peer is alive: consecutive expiries count from here
    auto outcome = sent.handle_sack(sack, now);
    if (!outcome) return;
    if (outcome->rtt) rto.add_sample(*outcome->rtt);
    if (!sent.has_unacked())
        t3.stop();
    else if (outcome->cumulative_advanced || !t3.running())
        start_t3();
    update_pacing();
    progress_shutdown();
}

// Each step that T1 guards (INIT, COOKIE ECHO, SHUTDOWN, SHUTDOWN ACK) counts its resends afresh.
void Association::Impl::start_t1(Duration interval) {
    t1.reset();
    t1.set_interval(interval);
    t1.start(now);
}

// T3 runs for the current RTO, which backs off on each expiry (RFC 4960 section 6.3.3).
void Association::Impl::start_t3() {
    t3.set_interval(rto.value());
    t3.start(now);
}

void Association::Impl::handle_t1_timeout() {
    switch (t1.handle_timeout(now)) {
        case Timer::Expiry::NotDue: return;
        case Timer::Expiry::GiveUp: return finish(Error("the association could not be established", ErrorKind::TimedOut));
        case Timer::Expiry::Restart: break;
    }
    switch (state) {
        case AssociationState::CookieWait: queue_special(0, own_init(false)); break;
        case AssociationState::CookieEchoed: control.push_back(CookieEchoChunk{cookie_echo}); break;
        case AssociationState::ShutdownSent: control.push_back(ShutdownChunk{received.cumulative_tsn()}); break;
        case AssociationState::ShutdownAckSent: control.push_back(ShutdownAckChunk{}); break;
        default: return;
    }
    t1.start(now);
}

void Association::Impl::handle_t3_timeout() {
    switch (t3.handle_timeout(now)) {
        case Timer::Expiry::NotDue: return;
        case Timer::Expiry::GiveUp:
            queue_special(peer_tag, AbortChunk{});
            return finish(Error("the peer stopped acknowledging data", ErrorKind::TimedOut));
        case Timer::Expiry::Restart: break;
    }
    ++stats.retransmission_timeouts;
    rto.back_off();
    start_t3();
    sent.handle_t3_expiry(now);
    update_pacing();
}

void Association::Impl::progress_shutdown() {
    bool drained = unsent.empty() && sent.empty();
    if (state == AssociationState::ShutdownPending && drained) {
        state = AssociationState::ShutdownSent;
        control.push_back(ShutdownChunk{received.cumulative_tsn()});
        start_t1(rto.value());
    } else if (state == AssociationState::ShutdownReceived && drained) {
        state = AssociationState::ShutdownAckSent;
        control.push_back(ShutdownAckChunk{});
        start_t1(rto.value());
    }
}

void Association::Impl::handle_chunk(Chunk& chunk, const CommonHeader& header, bool& had_data) {
    std::visit(
        [&](auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, DataChunk>) {
                if (state != AssociationState::Established && state != AssociationState::ShutdownPending &&
                    state != AssociationState::ShutdownSent)
                    return;
                had_data = true;
                if (c.immediate) sack_due = true;
                switch (received.handle_data(std::move(c))) {
                    case ReceiveQueue::Outcome::Duplicate: sack_due = true; break;
                    case ReceiveQueue::Outcome::Exhausted: abort_out_of_resource(); break;
                    case ReceiveQueue::Outcome::Accepted:
                    case ReceiveQueue::Outcome::Dropped: break;
                }
            } else if constexpr (std::is_same_v<T, InitChunk>) {
                if (c.ack)
                    handle_init_ack(c);
                else
                    handle_init(c);
            } else if constexpr (std::is_same_v<T, CookieEchoChunk>) {
                handle_cookie_echo(c, header);
            } else if constexpr (std::is_same_v<T, CookieAckChunk>) {
                if (state == AssociationState::CookieEchoed) {
                    cookie_echo.clear();
                    establish(peer_initial_tsn, peer_initial_rwnd);
                }
            } else if constexpr (std::is_same_v<T, SackChunk>) {
                if (state != AssociationState::CookieWait && state != AssociationState::CookieEchoed) handle_sack(c);
            } else if constexpr (std::is_same_v<T, ForwardTsnChunk>) {
                received.handle_forward_tsn(c);
                sack_due = true;
            } else if constexpr (std::is_same_v<T, ReconfigChunk>) {
                reset.handle(c);
            } else if constexpr (std::is_same_v<T, HeartbeatChunk>) {
                if (!c.ack) control.push_back(HeartbeatChunk{true, c.info});
            } else if constexpr (std::is_same_v<T, AbortChunk>) {
                finish(Error("the peer aborted the association", ErrorKind::Closed));
            } else if constexpr (std::is_same_v<T, ShutdownChunk>) {
                if (state == AssociationState::Established || state == AssociationState::ShutdownPending) {
                    state = AssociationState::ShutdownReceived;
                    progress_shutdown();
                }
            } else if constexpr (std::is_same_v<T, ShutdownAckChunk>) {
                if (state == AssociationState::ShutdownSent || state == AssociationState::ShutdownAckSent) {
                    queue_special(peer_tag, ShutdownCompleteChunk{});
                    finish(std::nullopt);
                }
            } else if constexpr (std::is_same_v<T, ShutdownCompleteChunk>) {
                if (state == AssociationState::ShutdownAckSent) finish(std::nullopt);
            }
        },
        chunk);
}

// Retransmissions first, then new chunks, as far as the packet, the windows and the pacer allow.
void Association::Impl::add_data(std::size_t& size, std::vector<const DataChunk*>& data) {
    // The first packet of a fast retransmission goes at once, whatever cwnd and the pacer say.
    const bool fast = sent.take_fast_retransmit();
    if (!fast && !pacer.may_send(now)) return;
    while (sent.has_retransmits()) {
        const DataChunk* chunk = sent.next_retransmit(config.mtu - size, now, !data.empty(), fast);
        if (!chunk) break;
        ++stats.retransmissions;
        size += serialized_size(*chunk);
        data.push_back(chunk);
    }
    if (sent.has_retransmits()) return;  // new data waits until every retransmission went
    while (size + kDataChunkHeaderSize < config.mtu) {
        std::size_t next = unsent.next_size(config.mtu - size - kDataChunkHeaderSize, now);
        if (next == 0 || !sent.window_allows(next, !data.empty(), false)) break;
        const DataChunk* chunk = sent.send_new(unsent.cut(next, sent.next_tsn()), now);
        size += serialized_size(*chunk);
        data.push_back(chunk);
    }
}

std::optional<Bytes> Association::Impl::build_packet() {
    Packet packet{{config.local_port, config.remote_port, peer_tag}, {}};
    std::size_t size = kCommonHeaderSize;
    auto fits = [&](const Chunk& c) { return size + serialized_size(c) <= config.mtu; };
    auto add = [&](Chunk c) {
        size += serialized_size(c);
        packet.chunks.push_back(std::move(c));
    };
    if (state == AssociationState::Established || state == AssociationState::ShutdownPending ||
        state == AssociationState::ShutdownSent || state == AssociationState::ShutdownReceived) {
        if (sack_due) {
            SackChunk sack = received.make_sack();
            last_advertised_rwnd = sack.a_rwnd;
            add(std::move(sack));
            sack_due = false;
            delayed_sack.stop();
            packets_since_sack = 0;
        }
        if (auto forward = sent.take_forward_tsn()) add(std::move(*forward));
    }
    // A chunk too large for any packet still goes, alone, rather than blocking the queue.
    while (!control.empty() && (fits(control.front()) || packet.chunks.empty())) {
        add(std::move(control.front()));
        control.pop_front();
    }
    // Pointers into the retransmission queue, which only grows at its back while the packet is built.
    std::vector<const DataChunk*> data;
    if (sends_data()) add_data(size, data);
    if (packet.chunks.empty() && data.empty()) return std::nullopt;
    if (!data.empty()) {
        stats.data_chunks_sent += data.size();
        if (!t3.running()) start_t3();
        pacer.on_sent(now, size);
    }
    ++stats.packets_sent;
    // RFC 7053: nothing follows for now, so ask for the SACK without delay.
    return serialize_packet(packet, data, !data.empty() && unsent.empty() && !sent.has_retransmits());
}

Association::Association(AssociationConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {}
Association::Association(Association&&) noexcept = default;
Association& Association::operator=(Association&&) noexcept = default;
Association::~Association() = default;

void Association::connect(Instant now) {
    auto& a = *impl_;
    a.now = now;
    if (a.state != AssociationState::Closed || a.finished) return;
    a.choose_own_numbers();
    a.state = AssociationState::CookieWait;
    a.queue_special(0, a.own_init(false));
    a.start_t1(a.config.rto_initial);
}

void Association::handle_packet(std::span<const std::uint8_t> bytes, Instant now) {
    auto& a = *impl_;
    a.now = now;
    if (a.finished) return;
    auto packet = parse_packet(bytes);
    if (!packet) {
        log::debug(kLog, "dropping sctp packet: {}", packet.error());
        return;
    }
    if (packet->chunks.empty() || packet->header.destination_port != a.config.local_port) return;
    ++a.stats.packets_received;
    const auto& first = packet->chunks.front();
    bool is_init = std::holds_alternative<InitChunk>(first) && !std::get<InitChunk>(first).ack;
    bool is_cookie_echo = std::holds_alternative<CookieEchoChunk>(first);
    if (is_init) {
        if (packet->header.verification_tag != 0 || packet->chunks.size() != 1) return;
    } else if (!is_cookie_echo && (a.local_tag == 0 || packet->header.verification_tag != a.local_tag)) {
        return;
    }
    bool had_data = false;
    for (auto& chunk : packet->chunks) {
        if (auto* unknown = std::get_if<UnknownChunk>(&chunk)) {
            // The two high bits of an unknown type say whether to skip it or stop (RFC 4960 section 3.2).
            if ((unknown->type & 0x80) == 0) break;
            continue;
        }
        a.handle_chunk(chunk, packet->header, had_data);
        if (a.finished) return;
    }
    a.reset.retry_deferred();
    if (had_data) {
        if (a.received.has_gaps() || ++a.packets_since_sack >= 2) a.sack_due = true;
        if (!a.sack_due && !a.delayed_sack.running()) a.delayed_sack.start(now);
    }
    a.stats.data_chunks_received = a.received.data_chunks_received();
}

void Association::handle_timeout(Instant now) {
    auto& a = *impl_;
    a.now = now;
    if (a.finished) return;
    a.handle_t1_timeout();
    if (a.finished) return;
    a.handle_t3_timeout();
    if (a.finished) return;
    if (a.delayed_sack.handle_timeout(now) != Timer::Expiry::NotDue) a.sack_due = true;
    a.reset.handle_timeout(now);
}

std::optional<Instant> Association::poll_timeout() const {
    const auto& a = *impl_;
    std::optional<Instant> earliest;
    auto take = [&](std::optional<Instant> t) {
        if (t && (!earliest || *t < *earliest)) earliest = t;
    };
    take(a.t1.deadline());
    take(a.t3.deadline());
    take(a.delayed_sack.deadline());
    take(a.reset.deadline());
    if (a.data_waiting()) take(a.pacer.next_send());
    return earliest;
}

std::optional<Bytes> Association::poll_transmit() {
    auto& a = *impl_;
    if (!a.special_packets.empty()) {
        Bytes packet = std::move(a.special_packets.front());
        a.special_packets.pop_front();
        ++a.stats.packets_sent;
        return packet;
    }
    if (a.finished || a.state == AssociationState::Closed || a.state == AssociationState::CookieWait) return std::nullopt;
    if (a.state == AssociationState::Established) a.reset.maybe_request(a.sent.next_tsn() - 1, a.now, a.rto.value());
    a.progress_shutdown();
    return a.build_packet();
}

std::optional<AssociationEvent> Association::poll_event() {
    auto& a = *impl_;
    if (!a.events.empty() && std::holds_alternative<Connected>(a.events.front())) {
        AssociationEvent event = std::move(a.events.front());
        a.events.pop_front();
        return event;
    }
    auto message = a.received.pop_message();
    // Refused messages free window too, with or without a message to read.
    a.announce_reopened_window();
    if (message) return AssociationEvent{std::move(*message)};
    if (a.events.empty()) return std::nullopt;
    AssociationEvent event = std::move(a.events.front());
    a.events.pop_front();
    return event;
}

Result<void> Association::send(StreamId stream, Ppid ppid, std::span<const std::uint8_t> data, SendOptions options) {
    auto& a = *impl_;
    if (a.finished || (a.state != AssociationState::Established && a.state != AssociationState::CookieWait &&
                       a.state != AssociationState::CookieEchoed))
        return fail("the association is not open", ErrorKind::Closed);
    if (data.empty()) return fail("an SCTP message cannot be empty", ErrorKind::InvalidData);
    const std::size_t limit = a.config.peer_max_message_size == 0
                                  ? a.config.max_message_size
                                  : std::min(a.config.max_message_size, a.config.peer_max_message_size);
    if (data.size() > limit)
        return fail(fmt::format("message of {} bytes exceeds the maximum message size of {}", data.size(), limit),
                    ErrorKind::InvalidData);
    if (stream >= a.outbound_streams) return fail(fmt::format("stream {} is out of range", stream), ErrorKind::InvalidData);
    if (a.unsent.buffered(stream) + data.size() > a.config.max_stream_send_buffer)
        return fail(fmt::format("the send buffer of stream {} is full: {} bytes wait, at most {} may", stream,
                                a.unsent.buffered(stream), a.config.max_stream_send_buffer));
    a.unsent.push(stream, ppid, data, options, a.now);
    return {};
}

std::size_t Association::buffered_amount(StreamId stream) const { return impl_->unsent.buffered(stream); }

void Association::reset_streams(std::span<const StreamId> streams) { impl_->reset.want(streams); }

void Association::shutdown() {
    auto& a = *impl_;
    if (a.state == AssociationState::Established) a.state = AssociationState::ShutdownPending;
}

void Association::abort() {
    auto& a = *impl_;
    if (a.finished) return;
    if (a.peer_tag != 0) a.queue_special(a.peer_tag, AbortChunk{});
    a.finish(std::nullopt);
}

AssociationState Association::state() const { return impl_->state; }
std::uint16_t Association::outbound_streams() const { return impl_->outbound_streams; }

AssociationStats Association::stats() const {
    AssociationStats s = impl_->stats;
    s.abandoned_messages = impl_->sent.abandoned() + impl_->unsent.expired();
    s.refused_messages = impl_->received.refused_messages();
    s.fast_retransmits = impl_->sent.fast_retransmits();
    s.cwnd = impl_->sent.cwnd();
    s.ssthresh = impl_->sent.ssthresh();
    s.peer_rwnd = impl_->sent.peer_rwnd();
    s.srtt = impl_->rto.srtt().value_or(Duration{});
    return s;
}

}  // namespace quillmarsh::rtc::sctp
