#include "quillmarsh/rtc/sctp/packet.hpp"

#include "quillmarsh/rtc/sctp/crc32c.hpp"

namespace quillmarsh::rtc::sctp {

namespace {

constexpr std::uint16_t kParamStateCookie = 7;
constexpr std::uint16_t kParamForwardTsnSupported = 0xC000;
constexpr std::uint16_t kParamSupportedExtensions = 0x8008;
constexpr std::uint16_t kParamHeartbeatInfo = 1;
constexpr std::uint16_t kParamOutgoingResetRequest = 13;
constexpr std::uint16_t kParamReconfigResponse = 16;

constexpr std::uint8_t kFlagEnding = 0x01;
constexpr std::uint8_t kFlagBeginning = 0x02;
constexpr std::uint8_t kFlagUnordered = 0x04;
constexpr std::uint8_t kFlagImmediate = 0x08;

std::size_t padded(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool has(std::size_t n) const { return bytes_.size() - at_ >= n; }
    std::size_t remaining() const { return bytes_.size() - at_; }
    std::uint8_t u8() { return bytes_[at_++]; }
    std::uint16_t u16() {
        std::uint16_t v = static_cast<std::uint16_t>(bytes_[at_] << 8 | bytes_[at_ + 1]);
        at_ += 2;
        return v;
    }
    std::uint32_t u32() {
        std::uint32_t v = std::uint32_t{bytes_[at_]} << 24 | std::uint32_t{bytes_[at_ + 1]} << 16 |
                          std::uint32_t{bytes_[at_ + 2]} << 8 | bytes_[at_ + 3];
        at_ += 4;
        return v;
    }
    std::span<const std::uint8_t> take(std::size_t n) {
        auto s = bytes_.subspan(at_, n);
        at_ += n;
        return s;
    }
    void skip(std::size_t n) { at_ += std::min(n, remaining()); }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

class Writer {
public:
    explicit Writer(Bytes& out) : out_(out) {}
    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) {
        out_.push_back(static_cast<std::uint8_t>(v >> 8));
        out_.push_back(static_cast<std::uint8_t>(v));
    }
    void u32(std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out_.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    void bytes(std::span<const std::uint8_t> b) { out_.insert(out_.end(), b.begin(), b.end()); }
    void pad() {
        while (out_.size() % 4) out_.push_back(0);
    }
    std::size_t size() const { return out_.size(); }
    void put_u16_at(std::size_t at, std::uint16_t v) {
        out_[at] = static_cast<std::uint8_t>(v >> 8);
        out_[at + 1] = static_cast<std::uint8_t>(v);
    }

private:
    Bytes& out_;
};

std::unexpected<Error> malformed(const char* what) { return fail(fmt::format("malformed {}", what), ErrorKind::InvalidData); }

// Walks type-length-value parameters, calling `visit(type, value)` for each.
template <class F>
bool for_each_parameter(std::span<const std::uint8_t> bytes, F visit) {
    Reader r(bytes);
    while (r.remaining() >= 4) {
        std::uint16_t type = r.u16();
        std::uint16_t length = r.u16();
        if (length < 4 || !r.has(length - 4u)) return false;
        visit(type, r.take(length - 4u));
        r.skip(padded(length) - length);
    }
    return true;
}

Result<Chunk> parse_chunk(std::uint8_t type, std::uint8_t flags, std::span<const std::uint8_t> value) {
    Reader r(value);
    switch (static_cast<ChunkType>(type)) {
        case ChunkType::Data: {
            if (!r.has(12)) return malformed("DATA chunk");
            DataChunk c;
            c.tsn = r.u32();
            c.stream = r.u16();
            c.ssn = r.u16();
            c.ppid = r.u32();
            c.ending = flags & kFlagEnding;
            c.beginning = flags & kFlagBeginning;
            c.unordered = flags & kFlagUnordered;
            c.immediate = flags & kFlagImmediate;
            auto payload = r.take(r.remaining());
            c.payload.assign(payload.begin(), payload.end());
            return c;
        }
        case ChunkType::Init:
        case ChunkType::InitAck: {
            if (!r.has(16)) return malformed("INIT chunk");
            InitChunk c;
            c.ack = type == static_cast<std::uint8_t>(ChunkType::InitAck);
            c.initiate_tag = r.u32();
            c.a_rwnd = r.u32();
            c.outbound_streams = r.u16();
            c.inbound_streams = r.u16();
            c.initial_tsn = r.u32();
            bool ok = for_each_parameter(r.take(r.remaining()), [&](std::uint16_t param, std::span<const std::uint8_t> v) {
                if (param == kParamStateCookie) c.cookie.assign(v.begin(), v.end());
                if (param == kParamForwardTsnSupported) c.forward_tsn_supported = true;
                if (param == kParamSupportedExtensions)
                    for (std::uint8_t t : v) {
                        if (t == static_cast<std::uint8_t>(ChunkType::ForwardTsn)) c.forward_tsn_supported = true;
                        if (t == static_cast<std::uint8_t>(ChunkType::Reconfig)) c.reconfig_supported = true;
                    }
            });
            if (!ok || c.initiate_tag == 0) return malformed("INIT chunk");
            return c;
        }
        case ChunkType::Sack: {
            if (!r.has(12)) return malformed("SACK chunk");
            SackChunk c;
            c.cumulative_tsn_ack = r.u32();
            c.a_rwnd = r.u32();
            std::uint16_t gaps = r.u16();
            std::uint16_t duplicates = r.u16();
            if (!r.has(4u * gaps + 4u * duplicates)) return malformed("SACK chunk");
            for (int i = 0; i < gaps; ++i) {
                GapBlock g;
                g.start = r.u16();
                g.end = r.u16();
                c.gaps.push_back(g);
            }
            for (int i = 0; i < duplicates; ++i) c.duplicates.push_back(r.u32());
            return c;
        }
        case ChunkType::Heartbeat:
        case ChunkType::HeartbeatAck: {
            HeartbeatChunk c;
            c.ack = type == static_cast<std::uint8_t>(ChunkType::HeartbeatAck);
            bool ok = for_each_parameter(value, [&](std::uint16_t param, std::span<const std::uint8_t> v) {
                if (param == kParamHeartbeatInfo) c.info.assign(v.begin(), v.end());
            });
            if (!ok) return malformed("HEARTBEAT chunk");
            return c;
        }
        case ChunkType::Abort: return AbortChunk{Bytes(value.begin(), value.end())};
        case ChunkType::Shutdown:
            if (!r.has(4)) return malformed("SHUTDOWN chunk");
            return ShutdownChunk{r.u32()};
        case ChunkType::ShutdownAck: return ShutdownAckChunk{};
        case ChunkType::ShutdownComplete: return ShutdownCompleteChunk{};
        case ChunkType::Error: return ErrorChunk{Bytes(value.begin(), value.end())};
        case ChunkType::CookieEcho: return CookieEchoChunk{Bytes(value.begin(), value.end())};
        case ChunkType::CookieAck: return CookieAckChunk{};
        case ChunkType::ForwardTsn: {
            if (!r.has(4) || (value.size() - 4) % 4) return malformed("FORWARD-TSN chunk");
            ForwardTsnChunk c;
            c.new_cumulative_tsn = r.u32();
            while (r.has(4)) {
                ForwardTsnChunk::Skipped s;
                s.stream = r.u16();
                s.ssn = r.u16();
                c.skipped.push_back(s);
            }
            return c;
        }
        case ChunkType::Reconfig: {
            ReconfigChunk c;
            bool bad = false;
            bool ok = for_each_parameter(value, [&](std::uint16_t param, std::span<const std::uint8_t> v) {
                Reader p(v);
                if (param == kParamOutgoingResetRequest) {
                    if (!p.has(12) || (v.size() - 12) % 2) {
                        bad = true;
                        return;
                    }
                    OutgoingResetRequest q;
                    q.request_sequence = p.u32();
                    q.response_sequence = p.u32();
                    q.last_tsn = p.u32();
                    while (p.has(2)) q.streams.push_back(p.u16());
                    c.request = std::move(q);
                } else if (param == kParamReconfigResponse) {
                    if (!p.has(8)) {
                        bad = true;
                        return;
                    }
                    ReconfigResponse s;
                    s.response_sequence = p.u32();
                    s.result = static_cast<ReconfigResult>(p.u32());
                    c.response = s;
                }
            });
            if (!ok || bad) return malformed("RE-CONFIG chunk");
            return c;
        }
    }
    return UnknownChunk{type, flags, Bytes(value.begin(), value.end())};
}

void write_parameter(Writer& w, std::uint16_t type, std::span<const std::uint8_t> value) {
    w.u16(type);
    w.u16(static_cast<std::uint16_t>(4 + value.size()));
    w.bytes(value);
    w.pad();
}

struct ChunkWriter {
    Writer& w;

    // Writes the chunk header, runs `body`, then patches the length and pads.
    template <class F>
    void chunk(ChunkType type, std::uint8_t flags, F body) {
        std::size_t start = w.size();
        w.u8(static_cast<std::uint8_t>(type));
        w.u8(flags);
        w.u16(0);
        body();
        w.put_u16_at(start + 2, static_cast<std::uint16_t>(w.size() - start));
        w.pad();
    }

    void operator()(const DataChunk& c, bool immediate = false) {
        std::uint8_t flags = (c.ending ? kFlagEnding : 0) | (c.beginning ? kFlagBeginning : 0) |
                             (c.unordered ? kFlagUnordered : 0) | (c.immediate || immediate ? kFlagImmediate : 0);
        chunk(ChunkType::Data, flags, [&] {
            w.u32(c.tsn);
            w.u16(c.stream);
            w.u16(c.ssn);
            w.u32(c.ppid);
            w.bytes(c.payload);
        });
    }
    void operator()(const InitChunk& c) {
        chunk(c.ack ? ChunkType::InitAck : ChunkType::Init, 0, [&] {
            w.u32(c.initiate_tag);
            w.u32(c.a_rwnd);
            w.u16(c.outbound_streams);
            w.u16(c.inbound_streams);
            w.u32(c.initial_tsn);
            if (c.forward_tsn_supported) write_parameter(w, kParamForwardTsnSupported, {});
            std::vector<std::uint8_t> extensions;
            if (c.forward_tsn_supported) extensions.push_back(static_cast<std::uint8_t>(ChunkType::ForwardTsn));
            if (c.reconfig_supported) extensions.push_back(static_cast<std::uint8_t>(ChunkType::Reconfig));
            if (!extensions.empty()) write_parameter(w, kParamSupportedExtensions, extensions);
            if (c.ack) write_parameter(w, kParamStateCookie, c.cookie);
        });
    }
    void operator()(const SackChunk& c) {
        chunk(ChunkType::Sack, 0, [&] {
            w.u32(c.cumulative_tsn_ack);
            w.u32(c.a_rwnd);
            w.u16(static_cast<std::uint16_t>(c.gaps.size()));
            w.u16(static_cast<std::uint16_t>(c.duplicates.size()));
            for (const auto& g : c.gaps) {
                w.u16(g.start);
                w.u16(g.end);
            }
            for (auto d : c.duplicates) w.u32(d);
        });
    }
    void operator()(const HeartbeatChunk& c) {
        chunk(c.ack ? ChunkType::HeartbeatAck : ChunkType::Heartbeat, 0, [&] { write_parameter(w, kParamHeartbeatInfo, c.info); });
    }
    void operator()(const AbortChunk& c) { chunk(ChunkType::Abort, 0, [&] { w.bytes(c.causes); }); }
    void operator()(const ShutdownChunk& c) { chunk(ChunkType::Shutdown, 0, [&] { w.u32(c.cumulative_tsn_ack); }); }
    void operator()(const ShutdownAckChunk&) { chunk(ChunkType::ShutdownAck, 0, [] {}); }
    void operator()(const ShutdownCompleteChunk&) { chunk(ChunkType::ShutdownComplete, 0, [] {}); }
    void operator()(const ErrorChunk& c) { chunk(ChunkType::Error, 0, [&] { w.bytes(c.causes); }); }
    void operator()(const CookieEchoChunk& c) { chunk(ChunkType::CookieEcho, 0, [&] { w.bytes(c.cookie); }); }
    void operator()(const CookieAckChunk&) { chunk(ChunkType::CookieAck, 0, [] {}); }
    void operator()(const ForwardTsnChunk& c) {
        chunk(ChunkType::ForwardTsn, 0, [&] {
            w.u32(c.new_cumulative_tsn);
            for (const auto& s : c.skipped) {
                w.u16(s.stream);
                w.u16(s.ssn);
            }
        });
    }
    void operator()(const ReconfigChunk& c) {
        chunk(ChunkType::Reconfig, 0, [&] {
            if (c.request) {
                Bytes v;
                Writer p(v);
                p.u32(c.request->request_sequence);
                p.u32(c.request->response_sequence);
                p.u32(c.request->last_tsn);
                for (auto s : c.request->streams) p.u16(s);
                write_parameter(w, kParamOutgoingResetRequest, v);
            }
            if (c.response) {
                Bytes v;
                Writer p(v);
                p.u32(c.response->response_sequence);
                p.u32(static_cast<std::uint32_t>(c.response->result));
                write_parameter(w, kParamReconfigResponse, v);
            }
        });
    }
    void operator()(const UnknownChunk& c) {
        chunk(static_cast<ChunkType>(c.type), c.flags, [&] { w.bytes(c.value); });
    }
};

}  // namespace

Result<Packet> parse_packet(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kCommonHeaderSize) return malformed("packet: shorter than its common header");
    std::uint32_t carried = std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8 | std::uint32_t{bytes[10]} << 16 |
                            std::uint32_t{bytes[11]} << 24;
    constexpr std::uint8_t kZeroChecksum[4] = {0, 0, 0, 0};
    std::uint32_t state = crc32c_extend(kCrc32cInitial, bytes.first(8));
    state = crc32c_extend(state, kZeroChecksum);
    state = crc32c_extend(state, bytes.subspan(kCommonHeaderSize));
    if (crc32c_finish(state) != carried) return fail("packet checksum does not match", ErrorKind::InvalidData);
    Reader r(bytes);
    Packet packet;
    packet.header.source_port = r.u16();
    packet.header.destination_port = r.u16();
    packet.header.verification_tag = r.u32();
    r.skip(4);
    while (r.remaining() > 0) {
        if (!r.has(4)) return malformed("chunk header");
        std::uint8_t type = r.u8();
        std::uint8_t flags = r.u8();
        std::uint16_t length = r.u16();
        if (length < 4 || !r.has(length - 4u)) return malformed("chunk length");
        auto chunk = parse_chunk(type, flags, r.take(length - 4u));
        if (!chunk) return fail(std::move(chunk.error()));
        packet.chunks.push_back(std::move(*chunk));
        r.skip(padded(length) - length);
    }
    return packet;
}

Bytes serialize_packet(const Packet& packet, std::span<const DataChunk* const> data, bool immediate_last) {
    Bytes out;
    std::size_t total = kCommonHeaderSize;
    for (const auto& c : packet.chunks) total += serialized_size(c);
    for (const auto* d : data) total += serialized_size(*d);
    out.reserve(total);
    Writer w(out);
    w.u16(packet.header.source_port);
    w.u16(packet.header.destination_port);
    w.u32(packet.header.verification_tag);
    w.u32(0);
    ChunkWriter chunks{w};
    for (const auto& c : packet.chunks) std::visit(chunks, c);
    for (std::size_t i = 0; i < data.size(); ++i) chunks(*data[i], immediate_last && i + 1 == data.size());
    std::uint32_t crc = crc32c(out);
    // The checksum goes out least significant byte first (RFC 4960 appendix B).
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
    return out;
}

std::size_t serialized_size(const DataChunk& chunk) { return padded(kDataChunkHeaderSize + chunk.payload.size()); }

std::size_t serialized_size(const Chunk& chunk) {
    // The chunks of every packet are counted without writing them.
    if (const auto* data = std::get_if<DataChunk>(&chunk)) return serialized_size(*data);
    if (const auto* sack = std::get_if<SackChunk>(&chunk)) return 16 + 4 * (sack->gaps.size() + sack->duplicates.size());
    if (const auto* forward = std::get_if<ForwardTsnChunk>(&chunk)) return 8 + 4 * forward->skipped.size();
    Bytes out;
    Writer w(out);
    ChunkWriter chunks{w};
    std::visit(chunks, chunk);
    return out.size();
}

}  // namespace quillmarsh::rtc::sctp
