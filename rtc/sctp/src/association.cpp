#include "quillmarsh/rtc/sctp/association.hpp"

#include <algorithm>
#include <deque>
#include <map>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"
#include "cookie.hpp"
#include "receive_queue.hpp"

namespace quillmarsh::rtc::sctp {

namespace {

inline constexpr log::Target kLog{"quillmarsh_rtc::sctp"};
constexpr int kFastRetransmitMisses = 3;

std::uint32_t random_u32() {
    std::uint32_t value = 0;
    while (value == 0) crypto::random_bytes(std::span(reinterpret_cast<std::uint8_t*>(&value), sizeof value));
    return value;
}

struct OutgoingMessage {
    StreamId stream = 0;
    Ppid ppid = 0;
    bool unordered = false;
    Bytes data;
    std::size_t offset = 0;  // bytes already cut into chunks
    std::uint16_t ssn = 0;
    std::uint64_t id = 0;
    std::optional<std::uint16_t> max_retransmits;
    std::optional<Instant> expires;
};

struct InFlight {
    DataChunk chunk;
    std::uint64_t message = 0;
    std::optional<std::uint16_t> max_retransmits;
    std::optional<Instant> expires;
    Instant sent_at{};
    int transmissions = 0;
    int misses = 0;
    bool acked = false;       // by a gap block
    bool abandoned = false;   // given up under partial reliability
    bool retransmit = false;  // waiting to go out again
    bool counted = false;     // part of the outstanding bytes
};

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
    std::optional<Instant> t1;
    Duration t1_interval{};
    int t1_count = 0;
    Bytes cookie_echo;

    // Sending.
    std::uint32_t next_tsn = 0;
    std::uint32_t peer_cumulative_ack = 0;
    std::deque<OutgoingMessage> pending;
    std::deque<InFlight> in_flight;  // TSNs peer_cumulative_ack + 1 onwards
    std::map<StreamId, std::uint16_t> next_ssn;
    std::map<StreamId, std::size_t> buffered;
    std::uint64_t next_message_id = 1;
    std::size_t outstanding = 0;
    std::size_t waiting_retransmit = 0;
    std::uint32_t cwnd = 0;
    std::uint32_t ssthresh = 0;
    std::uint32_t partial_bytes_acked = 0;
    std::uint32_t peer_rwnd = 0;
    std::optional<std::uint32_t> fast_recovery_exit;
    Duration rto{};
    std::optional<Duration> srtt;
    Duration rttvar{};
    std::optional<Instant> t3;
    int consecutive_timeouts = 0;
    bool forward_tsn_due = false;

    // Receiving.
    ReceiveQueue received;
    bool sack_due = false;
    std::optional<Instant> delayed_sack;
    int packets_since_sack = 0;
    std::uint32_t last_advertised_rwnd = 0;

    // Stream reset (RFC 6525).
    std::uint32_t next_request_sequence = 0;
    std::optional<OutgoingResetRequest> outstanding_reset;
    std::optional<Instant> reconfig_timer;
    std::vector<StreamId> reset_wanted;
    std::uint32_t peer_next_request_sequence = 0;
    std::optional<ReconfigResponse> last_response;
    std::optional<OutgoingResetRequest> deferred_request;

    explicit Impl(AssociationConfig c) : config(std::move(c)), received(config.side, config.max_receive_buffer) {
        crypto::random_bytes(secret);
        rto = config.rto_initial;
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
        next_tsn = local_initial_tsn;
        peer_cumulative_ack = local_initial_tsn - 1;
        next_request_sequence = local_initial_tsn;
    }

    void handle_chunk(Chunk& chunk, const CommonHeader& header, bool& had_data);
    void handle_init(const InitChunk& init);
    void handle_init_ack(const InitChunk& init);
    void handle_cookie_echo(const CookieEchoChunk& echo, const CommonHeader& header);
    void establish(std::uint32_t peer_initial_tsn, std::uint32_t peer_a_rwnd);
    void handle_sack(const SackChunk& sack);
    void handle_reconfig(const ReconfigChunk& chunk);
    void handle_reset_request(const OutgoingResetRequest& request);
    bool perform_reset_if_ready(const OutgoingResetRequest& request);
    void finish(std::optional<Error> error);

    // Sending half.
    void count_in(InFlight& e) {
        if (!e.counted) outstanding += e.chunk.payload.size(), e.counted = true;
    }
    void count_out(InFlight& e) {
        if (e.counted) outstanding -= e.chunk.payload.size(), e.counted = false;
    }
    // Every chunk neither acknowledged nor given up is either outstanding or waiting to go out again.
    bool has_unacked() const { return outstanding > 0 || waiting_retransmit > 0; }
    void set_retransmit(InFlight& e, bool value) {
        if (e.retransmit == value) return;
        e.retransmit = value;
        if (value)
            ++waiting_retransmit;
        else
            --waiting_retransmit;
    }
    bool should_abandon(const InFlight& e) const {
        return (e.max_retransmits && e.transmissions > *e.max_retransmits) || (e.expires && now >= *e.expires);
    }
    void abandon(std::uint64_t message);
    void mark_for_retransmit(InFlight& e);
    void update_forward_tsn();
    ForwardTsnChunk make_forward_tsn() const;
    void update_rtt(Duration sample);
    void on_t3_expired();
    InFlight* next_new_chunk(std::uint32_t room);
    void maybe_request_reset();
    void progress_shutdown();
    std::optional<Bytes> build_packet();
};

void Association::Impl::finish(std::optional<Error> error) {
    if (finished) return;
    finished = true;
    state = AssociationState::Closed;
    t1.reset();
    t3.reset();
    delayed_sack.reset();
    reconfig_timer.reset();
    if (error) log::warn(kLog, "association closed: {}", *error);
    events.push_back(Closed{std::move(error)});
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
    t1 = now + config.rto_initial;
    t1_interval = config.rto_initial;
    t1_count = 0;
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
    peer_next_request_sequence = peer_initial_tsn;
    peer_rwnd = peer_a_rwnd;
    cwnd = std::min(4 * mtu(), std::max(2 * mtu(), 4380u));
    ssthresh = peer_a_rwnd;
    t1.reset();
    log::debug(kLog, "association established").field("side", config.side == Side::Client ? "client" : "server");
    events.push_back(Connected{});
}

void Association::Impl::update_rtt(Duration sample) {
    // RFC 4960 section 6.3.1.
    if (!srtt) {
        srtt = sample;
        rttvar = sample / 2;
    } else {
        Duration delta = *srtt > sample ? *srtt - sample : sample - *srtt;
        rttvar = (rttvar * 3 + delta) / 4;
        srtt = (*srtt * 7 + sample) / 8;
    }
    rto = std::clamp<Duration>(*srtt + 4 * rttvar, config.rto_min, config.rto_max);
}

void Association::Impl::mark_for_retransmit(InFlight& e) {
    count_out(e);
    set_retransmit(e, true);
    e.misses = 0;
    if (should_abandon(e)) abandon(e.message);
}

void Association::Impl::abandon(std::uint64_t message) {
    bool found = false;
    for (auto& e : in_flight)
        if (e.message == message && !e.abandoned) {
            count_out(e);
            e.abandoned = true;
            set_retransmit(e, false);
            found = true;
        }
    // The unsent rest of the message goes too.
    if (!pending.empty() && pending.front().id == message) {
        buffered[pending.front().stream] -= pending.front().data.size() - pending.front().offset;
        pending.pop_front();
        found = true;
    }
    if (found) ++stats.abandoned_messages;
}

void Association::Impl::update_forward_tsn() {
    std::uint32_t point = peer_cumulative_ack;
    for (const auto& e : in_flight) {
        if (!e.abandoned && !e.acked) break;
        point = e.chunk.tsn;
    }
    if (point != peer_cumulative_ack) forward_tsn_due = true;
}

ForwardTsnChunk Association::Impl::make_forward_tsn() const {
    ForwardTsnChunk chunk;
    chunk.new_cumulative_tsn = peer_cumulative_ack;
    std::map<StreamId, std::uint16_t> last_ssn;
    for (const auto& e : in_flight) {
        if (!e.abandoned && !e.acked) break;
        chunk.new_cumulative_tsn = e.chunk.tsn;
        if (e.abandoned && !e.chunk.unordered) last_ssn[e.chunk.stream] = e.chunk.ssn;
    }
    for (auto [stream, ssn] : last_ssn) chunk.skipped.push_back({stream, ssn});
    return chunk;
}

void Association::Impl::handle_sack(const SackChunk& sack) {
    consecutive_timeouts = 0;
    if (tsn_before(sack.cumulative_tsn_ack, peer_cumulative_ack) || !tsn_before(sack.cumulative_tsn_ack, next_tsn)) return;
    bool advanced = sack.cumulative_tsn_ack != peer_cumulative_ack;
    std::uint32_t newly_acked = 0;
    std::optional<Instant> rtt_from;
    auto acknowledge = [&](InFlight& e) {
        if (e.acked || e.abandoned) return;
        if (e.transmissions == 1 && !e.retransmit) rtt_from = e.sent_at;
        newly_acked += static_cast<std::uint32_t>(e.chunk.payload.size());
        count_out(e);
        e.acked = true;
        set_retransmit(e, false);
    };
    while (tsn_before(peer_cumulative_ack, sack.cumulative_tsn_ack)) {
        acknowledge(in_flight.front());
        count_out(in_flight.front());
        in_flight.pop_front();
        ++peer_cumulative_ack;
    }
    std::optional<std::uint32_t> highest_gap_acked;
    for (const auto& gap : sack.gaps) {
        if (gap.end < gap.start) continue;
        for (std::uint32_t offset = gap.start; offset <= gap.end; ++offset) {
            std::uint32_t index = offset - 1;
            if (index >= in_flight.size()) break;
            acknowledge(in_flight[index]);
            highest_gap_acked = in_flight[index].chunk.tsn;
        }
    }
    if (fast_recovery_exit && !tsn_before(peer_cumulative_ack, *fast_recovery_exit)) fast_recovery_exit.reset();
    if (highest_gap_acked) {
        for (auto& e : in_flight) {
            if (!tsn_before(e.chunk.tsn, *highest_gap_acked)) break;
            if (e.acked || e.abandoned || e.retransmit) continue;
            if (++e.misses < kFastRetransmitMisses) continue;
            if (!fast_recovery_exit) {
                ssthresh = std::max(cwnd / 2, 4 * mtu());
                cwnd = ssthresh;
                partial_bytes_acked = 0;
                fast_recovery_exit = next_tsn - 1;
            }
            mark_for_retransmit(e);
        }
    }
    if (rtt_from) update_rtt(now - *rtt_from);
    if (advanced && !fast_recovery_exit) {
        if (cwnd <= ssthresh) {
            cwnd += std::min(newly_acked, mtu());
        } else {
            partial_bytes_acked += newly_acked;
            if (partial_bytes_acked >= cwnd) {
                partial_bytes_acked -= cwnd;
                cwnd += mtu();
            }
        }
    }
    peer_rwnd = sack.a_rwnd > outstanding ? static_cast<std::uint32_t>(sack.a_rwnd - outstanding) : 0;
    if (!has_unacked())
        t3.reset();
    else if (advanced || !t3)
        t3 = now + rto;
    update_forward_tsn();
    progress_shutdown();
}

void Association::Impl::on_t3_expired() {
    t3.reset();
    rto = std::min(rto * 2, config.rto_max);
    ssthresh = std::max(cwnd / 2, 4 * mtu());
    cwnd = mtu();
    partial_bytes_acked = 0;
    fast_recovery_exit.reset();
    for (auto& e : in_flight)
        if (!e.acked && !e.abandoned && !e.retransmit) mark_for_retransmit(e);
    update_forward_tsn();
    if (++consecutive_timeouts > config.max_retransmits) {
        queue_special(peer_tag, AbortChunk{});
        finish(Error("the peer stopped acknowledging data", ErrorKind::TimedOut));
    }
}

InFlight* Association::Impl::next_new_chunk(std::uint32_t room) {
    while (!pending.empty()) {
        OutgoingMessage& m = pending.front();
        if (m.offset == 0 && m.expires && now >= *m.expires) {
            buffered[m.stream] -= m.data.size();
            pending.pop_front();
            ++stats.abandoned_messages;
            continue;
        }
        std::size_t size = std::min({max_payload(), m.data.size() - m.offset, std::size_t{room}});
        if (size == 0) return nullptr;
        if (m.offset == 0 && !m.unordered) m.ssn = next_ssn[m.stream]++;
        InFlight e;
        DataChunk& chunk = e.chunk;
        chunk.tsn = next_tsn++;
        chunk.stream = m.stream;
        chunk.ssn = m.ssn;
        chunk.ppid = m.ppid;
        chunk.unordered = m.unordered;
        chunk.beginning = m.offset == 0;
        chunk.ending = m.offset + size == m.data.size();
        chunk.payload.assign(m.data.begin() + static_cast<std::ptrdiff_t>(m.offset),
                             m.data.begin() + static_cast<std::ptrdiff_t>(m.offset + size));
        m.offset += size;
        buffered[m.stream] -= size;
        e.message = m.id;
        e.max_retransmits = m.max_retransmits;
        e.expires = m.expires;
        if (e.chunk.ending) pending.pop_front();
        in_flight.push_back(std::move(e));
        return &in_flight.back();
    }
    return nullptr;
}

void Association::Impl::maybe_request_reset() {
    if (outstanding_reset || reset_wanted.empty() || state != AssociationState::Established) return;
    std::vector<StreamId> ready;
    for (StreamId s : reset_wanted) {
        bool queued = std::any_of(pending.begin(), pending.end(), [s](const OutgoingMessage& m) { return m.stream == s; });
        if (!queued) ready.push_back(s);
    }
    if (ready.empty()) return;
    std::erase_if(reset_wanted, [&](StreamId s) { return std::find(ready.begin(), ready.end(), s) != ready.end(); });
    outstanding_reset = OutgoingResetRequest{next_request_sequence++, peer_next_request_sequence - 1, next_tsn - 1, ready};
    control.push_back(ReconfigChunk{outstanding_reset, std::nullopt});
    reconfig_timer = now + rto;
}

void Association::Impl::handle_reconfig(const ReconfigChunk& chunk) {
    if (chunk.request) handle_reset_request(*chunk.request);
    if (chunk.response && outstanding_reset && chunk.response->response_sequence == outstanding_reset->request_sequence) {
        switch (chunk.response->result) {
            case ReconfigResult::Success:
                for (StreamId s : outstanding_reset->streams) next_ssn[s] = 0;
                events.push_back(OutgoingStreamsReset{outstanding_reset->streams});
                outstanding_reset.reset();
                reconfig_timer.reset();
                maybe_request_reset();
                break;
            case ReconfigResult::InProgress: break;  // sent again when the timer fires
            default:
                log::warn(kLog, "peer refused to reset streams").field("result", static_cast<int>(chunk.response->result));
                outstanding_reset.reset();
                reconfig_timer.reset();
        }
    }
}

bool Association::Impl::perform_reset_if_ready(const OutgoingResetRequest& request) {
    // Everything the peer sent before the reset must have arrived first.
    if (tsn_before(received.cumulative_tsn(), request.last_tsn)) return false;
    received.reset_streams(request.streams);
    events.push_back(IncomingStreamsReset{request.streams});
    ++peer_next_request_sequence;
    last_response = ReconfigResponse{request.request_sequence, ReconfigResult::Success};
    control.push_back(ReconfigChunk{std::nullopt, last_response});
    return true;
}

void Association::Impl::handle_reset_request(const OutgoingResetRequest& request) {
    if (request.request_sequence == peer_next_request_sequence) {
        if (perform_reset_if_ready(request)) {
            deferred_request.reset();
            return;
        }
        deferred_request = request;
        control.push_back(ReconfigChunk{std::nullopt, ReconfigResponse{request.request_sequence, ReconfigResult::InProgress}});
    } else if (last_response && request.request_sequence == last_response->response_sequence) {
        control.push_back(ReconfigChunk{std::nullopt, last_response});
    }
}

void Association::Impl::progress_shutdown() {
    bool drained = pending.empty() && in_flight.empty();
    if (state == AssociationState::ShutdownPending && drained) {
        state = AssociationState::ShutdownSent;
        control.push_back(ShutdownChunk{received.cumulative_tsn()});
        t1 = now + rto;
        t1_interval = rto;
        t1_count = 0;
    } else if (state == AssociationState::ShutdownReceived && drained) {
        state = AssociationState::ShutdownAckSent;
        control.push_back(ShutdownAckChunk{});
        t1 = now + rto;
        t1_interval = rto;
        t1_count = 0;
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
                if (received.handle_data(std::move(c)) == ReceiveQueue::Outcome::Duplicate) sack_due = true;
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
                handle_reconfig(c);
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

std::optional<Bytes> Association::Impl::build_packet() {
    Packet packet{{config.local_port, config.remote_port, peer_tag}, {}};
    std::size_t size = kCommonHeaderSize;
    auto fits = [&](const Chunk& c) { return size + serialized_size(c) <= config.mtu; };
    auto add = [&](Chunk c) {
        size += serialized_size(c);
        packet.chunks.push_back(std::move(c));
    };
    bool sending_data = state == AssociationState::Established || state == AssociationState::ShutdownPending ||
                        state == AssociationState::ShutdownReceived;
    if (state == AssociationState::Established || state == AssociationState::ShutdownPending ||
        state == AssociationState::ShutdownSent || state == AssociationState::ShutdownReceived) {
        if (sack_due) {
            SackChunk sack = received.make_sack();
            last_advertised_rwnd = sack.a_rwnd;
            add(std::move(sack));
            sack_due = false;
            delayed_sack.reset();
            packets_since_sack = 0;
        }
        if (forward_tsn_due) {
            forward_tsn_due = false;
            ForwardTsnChunk forward = make_forward_tsn();
            if (tsn_after(forward.new_cumulative_tsn, peer_cumulative_ack)) add(std::move(forward));
        }
    }
    // A chunk too large for any packet still goes, alone, rather than blocking the queue.
    while (!control.empty() && (fits(control.front()) || packet.chunks.empty())) {
        add(std::move(control.front()));
        control.pop_front();
    }
    // Pointers into in_flight, which only grows at its back while the packet is built.
    std::vector<DataChunk*> data;
    if (sending_data) {
        auto window_allows = [&](std::size_t bytes) {
            if (outstanding == 0 && data.empty()) return true;  // one chunk may always probe
            return outstanding + bytes <= cwnd && bytes <= peer_rwnd;
        };
        for (auto it = in_flight.begin(); waiting_retransmit > 0 && it != in_flight.end(); ++it) {
            InFlight& e = *it;
            if (!e.retransmit) continue;
            if (should_abandon(e)) {
                abandon(e.message);
                update_forward_tsn();
                continue;
            }
            std::size_t chunk_size = kDataChunkHeaderSize + e.chunk.payload.size();
            if (size + chunk_size > config.mtu || !window_allows(e.chunk.payload.size())) break;
            set_retransmit(e, false);
            ++e.transmissions;
            e.sent_at = now;
            count_in(e);
            peer_rwnd -= std::min<std::uint32_t>(peer_rwnd, static_cast<std::uint32_t>(e.chunk.payload.size()));
            ++stats.retransmissions;
            size += serialized_size(e.chunk);
            data.push_back(&e.chunk);
        }
        while (size + kDataChunkHeaderSize < config.mtu && !pending.empty()) {
            auto room = static_cast<std::uint32_t>(config.mtu - size - kDataChunkHeaderSize);
            std::size_t next_size = std::min<std::size_t>({room, max_payload(), pending.front().data.size() - pending.front().offset});
            if (!window_allows(next_size)) break;
            InFlight* e = next_new_chunk(room);
            if (!e) break;
            e->transmissions = 1;
            e->sent_at = now;
            count_in(*e);
            peer_rwnd -= std::min<std::uint32_t>(peer_rwnd, static_cast<std::uint32_t>(e->chunk.payload.size()));
            size += serialized_size(e->chunk);
            data.push_back(&e->chunk);
        }
    }
    if (packet.chunks.empty() && data.empty()) return std::nullopt;
    if (!data.empty()) {
        stats.data_chunks_sent += data.size();
        if (!t3) t3 = now + rto;
        // RFC 7053: nothing follows for now, so ask for the SACK without delay.
        if (pending.empty()) data.back()->immediate = true;
    }
    ++stats.packets_sent;
    return serialize_packet(packet, data);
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
    a.t1 = now + a.config.rto_initial;
    a.t1_interval = a.config.rto_initial;
    a.t1_count = 0;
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
    if (a.deferred_request && a.perform_reset_if_ready(*a.deferred_request)) a.deferred_request.reset();
    if (had_data) {
        if (a.received.has_gaps() || ++a.packets_since_sack >= 2) a.sack_due = true;
        if (!a.sack_due && !a.delayed_sack) a.delayed_sack = now + a.config.delayed_ack;
    }
    a.stats.data_chunks_received = a.received.data_chunks_received();
}

void Association::handle_timeout(Instant now) {
    auto& a = *impl_;
    a.now = now;
    if (a.finished) return;
    if (a.t1 && now >= *a.t1) {
        if (++a.t1_count > a.config.max_init_retransmits) {
            a.finish(Error("the association could not be established", ErrorKind::TimedOut));
            return;
        }
        a.t1_interval = std::min(a.t1_interval * 2, a.config.rto_max);
        a.t1 = now + a.t1_interval;
        switch (a.state) {
            case AssociationState::CookieWait: a.queue_special(0, a.own_init(false)); break;
            case AssociationState::CookieEchoed: a.control.push_back(CookieEchoChunk{a.cookie_echo}); break;
            case AssociationState::ShutdownSent: a.control.push_back(ShutdownChunk{a.received.cumulative_tsn()}); break;
            case AssociationState::ShutdownAckSent: a.control.push_back(ShutdownAckChunk{}); break;
            default: a.t1.reset();
        }
    }
    if (a.t3 && now >= *a.t3) a.on_t3_expired();
    if (a.delayed_sack && now >= *a.delayed_sack) {
        a.delayed_sack.reset();
        a.sack_due = true;
    }
    if (a.reconfig_timer && now >= *a.reconfig_timer && a.outstanding_reset) {
        a.control.push_back(ReconfigChunk{a.outstanding_reset, std::nullopt});
        a.reconfig_timer = now + a.rto;
    }
}

std::optional<Instant> Association::poll_timeout() const {
    const auto& a = *impl_;
    std::optional<Instant> earliest;
    for (const auto& t : {a.t1, a.t3, a.delayed_sack, a.reconfig_timer})
        if (t && (!earliest || *t < *earliest)) earliest = t;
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
    a.maybe_request_reset();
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
    if (auto message = a.received.pop_message()) {
        // A window that opens widely after the reader caught up is announced at once.
        std::uint32_t window = a.received.a_rwnd();
        if (a.last_advertised_rwnd < a.config.max_receive_buffer / 2 &&
            window >= a.last_advertised_rwnd + a.config.max_receive_buffer / 4)
            a.sack_due = true;
        return AssociationEvent{std::move(*message)};
    }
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
    if (data.size() > a.config.max_message_size)
        return fail(fmt::format("message of {} bytes exceeds the maximum message size of {}", data.size(),
                                a.config.max_message_size),
                    ErrorKind::InvalidData);
    if (stream >= a.outbound_streams) return fail(fmt::format("stream {} is out of range", stream), ErrorKind::InvalidData);
    OutgoingMessage message;
    message.stream = stream;
    message.ppid = ppid;
    message.unordered = options.unordered;
    message.data.assign(data.begin(), data.end());
    message.id = a.next_message_id++;
    message.max_retransmits = options.max_retransmits;
    if (options.max_lifetime) message.expires = a.now + *options.max_lifetime;
    a.buffered[stream] += data.size();
    a.pending.push_back(std::move(message));
    return {};
}

std::size_t Association::buffered_amount(StreamId stream) const {
    auto it = impl_->buffered.find(stream);
    return it == impl_->buffered.end() ? 0 : it->second;
}

void Association::reset_streams(std::span<const StreamId> streams) {
    for (StreamId s : streams)
        if (std::find(impl_->reset_wanted.begin(), impl_->reset_wanted.end(), s) == impl_->reset_wanted.end())
            impl_->reset_wanted.push_back(s);
}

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
    s.cwnd = impl_->cwnd;
    s.peer_rwnd = impl_->peer_rwnd;
    s.srtt = impl_->srtt.value_or(Duration{});
    return s;
}

}  // namespace quillmarsh::rtc::sctp
