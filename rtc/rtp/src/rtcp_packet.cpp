#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"

#include "byte_io.hpp"
#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::rtc::rtp {
namespace {

using namespace detail;

constexpr std::uint8_t kSenderReport = 200, kReceiverReport = 201, kSdes = 202, kBye = 203;
constexpr std::uint8_t kTransportFeedback = 205, kPayloadFeedback = 206;
constexpr std::uint8_t kNackFormat = 1, kTwccFormat = 15, kPliFormat = 1, kFirFormat = 4;

Result<std::vector<ReceptionReport>> parse_reports(ByteView b, std::size_t count) {
    if (b.size() < count * 24) return fail("the reception reports are cut short");
    std::vector<ReceptionReport> out;
    for (std::size_t i = 0; i < count; ++i) {
        auto r = b.subspan(i * 24, 24);
        std::int32_t lost = static_cast<std::int32_t>(read24(r, 5));
        if (lost & 0x800000) lost -= 0x1000000;
        out.push_back({read32(r, 0), r[4], lost, read32(r, 8), read32(r, 12), read32(r, 16), read32(r, 20)});
    }
    return out;
}

void put_reports(std::vector<std::uint8_t>& out, const std::vector<ReceptionReport>& reports) {
    for (const auto& r : reports) {
        put32(out, r.ssrc);
        out.push_back(r.fraction_lost);
        put24(out, static_cast<std::uint32_t>(r.total_lost) & 0xFFFFFF);
        put32(out, r.last_sequence_number);
        put32(out, r.jitter);
        put32(out, r.last_sender_report);
        put32(out, r.delay);
    }
}

Result<SourceDescription> parse_sdes(ByteView body, std::size_t count) {
    SourceDescription out;
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (at + 4 > body.size()) return fail("an SDES chunk is cut short");
        SdesChunk chunk{read32(body, at), {}};
        at += 4;
        while (true) {
            if (at >= body.size()) return fail("an SDES chunk has no end");
            const std::uint8_t type = body[at];
            if (type == 0) {
                at = (at + 4) / 4 * 4;  // the end marker, then padding to the next word
                break;
            }
            if (at + 2 > body.size() || at + 2 + body[at + 1] > body.size()) return fail("an SDES item is cut short");
            const std::size_t length = body[at + 1];
            chunk.items.push_back({type, std::string(body.begin() + at + 2, body.begin() + at + 2 + length)});
            at += 2 + length;
        }
        out.chunks.push_back(std::move(chunk));
    }
    return out;
}

Result<TransportLayerCc> parse_twcc(ByteView body) {
    if (body.size() < 16) return fail("the transport-wide feedback is cut short");
    TransportLayerCc fb;
    fb.sender_ssrc = read32(body, 0);
    fb.media_ssrc = read32(body, 4);
    fb.base_sequence_number = read16(body, 8);
    const std::size_t count = read16(body, 10);
    fb.reference_time = read24(body, 12);
    fb.feedback_count = body[15];
    std::size_t at = 16;
    while (fb.statuses.size() < count) {
        if (at + 2 > body.size()) return fail("the transport-wide feedback's status chunks are cut short");
        const std::uint16_t chunk = read16(body, at);
        at += 2;
        auto push = [&](PacketStatus status) {
            if (fb.statuses.size() < count) fb.statuses.push_back(status);
        };
        if ((chunk & 0x8000) == 0) {
            const auto symbol = static_cast<PacketStatus>((chunk >> 13) & 0x3);
            for (std::size_t i = 0; i < (chunk & 0x1FFFu); ++i) push(symbol);
        } else if ((chunk & 0x4000) == 0) {
            for (int i = 13; i >= 0; --i) push(static_cast<PacketStatus>((chunk >> i) & 0x1));
        } else {
            for (int i = 6; i >= 0; --i) push(static_cast<PacketStatus>((chunk >> (2 * i)) & 0x3));
        }
    }
    for (auto status : fb.statuses) {
        if (status == PacketStatus::SmallDelta) {
            if (at + 1 > body.size()) return fail("the transport-wide feedback's deltas are cut short");
            fb.deltas.push_back(body[at]);
            at += 1;
        } else if (status == PacketStatus::LargeDelta) {
            if (at + 2 > body.size()) return fail("the transport-wide feedback's deltas are cut short");
            fb.deltas.push_back(static_cast<std::int16_t>(read16(body, at)));
            at += 2;
        } else if (static_cast<std::uint8_t>(status) == 3) {
            return fail("the transport-wide feedback uses the reserved status symbol");
        }
    }
    return fb;
}

Result<RtcpPacket> parse_one(std::uint8_t type, std::uint8_t count, ByteView whole, ByteView body) {
    switch (type) {
        case kSenderReport: {
            if (body.size() < 24) return fail("the sender report is cut short");
            auto reports = parse_reports(body.subspan(24), count);
            if (!reports) return fail(std::move(reports.error()));
            return SenderReport{read32(body, 0), std::uint64_t{read32(body, 4)} << 32 | read32(body, 8),
                                read32(body, 12), read32(body, 16), read32(body, 20), std::move(*reports)};
        }
        case kReceiverReport: {
            if (body.size() < 4) return fail("the receiver report is cut short");
            auto reports = parse_reports(body.subspan(4), count);
            if (!reports) return fail(std::move(reports.error()));
            return ReceiverReport{read32(body, 0), std::move(*reports)};
        }
        case kSdes: {
            auto sdes = parse_sdes(body, count);
            if (!sdes) return fail(std::move(sdes.error()));
            return std::move(*sdes);
        }
        case kBye: {
            if (body.size() < count * 4u) return fail("the goodbye is cut short");
            Goodbye bye;
            for (std::size_t i = 0; i < count; ++i) bye.sources.push_back(read32(body, i * 4));
            const std::size_t at = count * 4u;
            if (at < body.size()) {
                const std::size_t length = body[at];
                if (at + 1 + length > body.size()) return fail("the goodbye reason is cut short");
                bye.reason.assign(body.begin() + at + 1, body.begin() + at + 1 + length);
            }
            return bye;
        }
        case kTransportFeedback:
            if (count == kNackFormat) {
                if (body.size() < 8) return fail("the NACK is cut short");
                GenericNack nack{read32(body, 0), read32(body, 4), {}};
                for (std::size_t at = 8; at + 4 <= body.size(); at += 4) {
                    nack.pairs.push_back({read16(body, at), read16(body, at + 2)});
                }
                return nack;
            }
            if (count == kTwccFormat) {
                auto twcc = parse_twcc(body);
                if (!twcc) return fail(std::move(twcc.error()));
                return std::move(*twcc);
            }
            break;
        case kPayloadFeedback:
            if (count == kPliFormat) {
                if (body.size() < 8) return fail("the picture loss indication is cut short");
                return PictureLossIndication{read32(body, 0), read32(body, 4)};
            }
            if (count == kFirFormat) {
                if (body.size() < 8) return fail("the full intra request is cut short");
                FullIntraRequest fir{read32(body, 0), read32(body, 4), {}};
                for (std::size_t at = 8; at + 8 <= body.size(); at += 8) {
                    fir.entries.push_back({read32(body, at), body[at + 4]});
                }
                return fir;
            }
            break;
        default: break;
    }
    return UnknownRtcp{type, count, {whole.begin(), whole.end()}};
}

// Writes the common header with a placeholder length, returning where the packet starts.
std::size_t begin_packet(std::vector<std::uint8_t>& out, std::uint8_t count, std::uint8_t type) {
    const std::size_t start = out.size();
    out.push_back(static_cast<std::uint8_t>(0x80 | (count & 0x1F)));
    out.push_back(type);
    put16(out, 0);
    return start;
}

// Pads to a 32-bit boundary (with the padding bit when asked) and fills in the length.
void end_packet(std::vector<std::uint8_t>& out, std::size_t start, bool padding_bit = false) {
    const std::size_t pad = (4 - (out.size() - start) % 4) % 4;
    if (pad) {
        out.resize(out.size() + pad - 1, 0);
        out.push_back(padding_bit ? static_cast<std::uint8_t>(pad) : 0);
        if (padding_bit) out[start] |= 0x20;
    }
    write16(out, start + 2, static_cast<std::uint16_t>((out.size() - start) / 4 - 1));
}

Result<void> write_twcc(const TransportLayerCc& fb, std::vector<std::uint8_t>& out) {
    std::size_t received = 0;
    for (auto s : fb.statuses) received += s != PacketStatus::NotReceived;
    if (received != fb.deltas.size()) return fail("transport-wide feedback needs one delta per received packet");
    if (fb.statuses.size() > 0xFFFF) return fail("transport-wide feedback covers at most 65535 packets");
    const auto start = begin_packet(out, kTwccFormat, kTransportFeedback);
    put32(out, fb.sender_ssrc);
    put32(out, fb.media_ssrc);
    put16(out, fb.base_sequence_number);
    put16(out, static_cast<std::uint16_t>(fb.statuses.size()));
    put24(out, fb.reference_time & 0xFFFFFF);
    out.push_back(fb.feedback_count);
    const auto& s = fb.statuses;
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t run = 1;
        while (i + run < s.size() && s[i + run] == s[i] && run < 0x1FFF) ++run;
        if (run >= 7 || i + run == s.size()) {
            put16(out, static_cast<std::uint16_t>(static_cast<unsigned>(s[i]) << 13 | run));
            i += run;
            continue;
        }
        bool fits_one_bit = true;
        for (std::size_t k = i; k < std::min(i + 14, s.size()); ++k) fits_one_bit &= s[k] != PacketStatus::LargeDelta;
        if (fits_one_bit && s.size() - i >= 14) {
            std::uint16_t chunk = 0x8000;
            for (std::size_t k = 0; k < 14; ++k) chunk |= static_cast<std::uint16_t>(static_cast<unsigned>(s[i + k]) << (13 - k));
            put16(out, chunk);
            i += 14;
        } else {
            std::uint16_t chunk = 0xC000;
            for (std::size_t k = 0; k < 7 && i + k < s.size(); ++k) {
                chunk |= static_cast<std::uint16_t>(static_cast<unsigned>(s[i + k]) << (2 * (6 - k)));
            }
            put16(out, chunk);
            i += 7;
        }
    }
    std::size_t delta = 0;
    for (auto status : s) {
        if (status == PacketStatus::NotReceived) continue;
        const std::int32_t d = fb.deltas[delta++];
        if (status == PacketStatus::SmallDelta) {
            if (d < 0 || d > 255) return fail("a small transport-wide delta must lie in 0..255");
            out.push_back(static_cast<std::uint8_t>(d));
        } else {
            if (d < -32768 || d > 32767) return fail("a large transport-wide delta must fit 16 bits");
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(d)));
        }
    }
    end_packet(out, start, true);
    return {};
}

}  // namespace

std::vector<std::uint16_t> GenericNack::lost_sequence_numbers() const {
    std::vector<std::uint16_t> out;
    for (const auto& pair : pairs) {
        out.push_back(pair.packet_id);
        for (int i = 0; i < 16; ++i) {
            if (pair.lost_bitmask >> i & 1) out.push_back(static_cast<std::uint16_t>(pair.packet_id + 1 + i));
        }
    }
    return out;
}

std::vector<NackPair> GenericNack::pairs_for(std::span<const std::uint16_t> lost) {
    std::vector<NackPair> out;
    for (auto seq : lost) {
        if (!out.empty()) {
            const std::uint16_t offset = static_cast<std::uint16_t>(seq - out.back().packet_id);
            if (offset >= 1 && offset <= 16) {
                out.back().lost_bitmask |= static_cast<std::uint16_t>(1u << (offset - 1));
                continue;
            }
        }
        out.push_back({seq, 0});
    }
    return out;
}

Result<RtcpCompound> parse_rtcp(ByteView bytes) {
    RtcpCompound out;
    std::size_t at = 0;
    if (bytes.size() < 4) return fail("the RTCP packet is shorter than its header");
    while (at < bytes.size()) {
        if (bytes.size() - at < 4) return fail("the RTCP packet is shorter than its header");
        if (bytes[at] >> 6 != 2) return fail("the RTCP version is not 2");
        const std::size_t length = (std::size_t{read16(bytes, at + 2)} + 1) * 4;
        if (bytes.size() - at < length) return fail("the RTCP packet is shorter than its length field");
        auto whole = bytes.subspan(at, length);
        auto body = whole.subspan(4);
        if (whole[0] & 0x20) {
            const std::uint8_t pad = whole.back();
            if (pad == 0 || pad > body.size()) return fail("the RTCP padding is larger than the packet");
            body = body.first(body.size() - pad);
        }
        auto packet = parse_one(whole[1], whole[0] & 0x1F, whole, body);
        if (!packet) return fail(std::move(packet.error()));
        out.push_back(std::move(*packet));
        at += length;
    }
    return out;
}

Result<void> serialize_into(const RtcpPacket& packet, std::vector<std::uint8_t>& out) {
    struct Visitor {
        std::vector<std::uint8_t>& out;
        Result<void> operator()(const SenderReport& sr) {
            if (sr.reports.size() > 31) return fail("a sender report holds at most 31 reception reports");
            auto start = begin_packet(out, static_cast<std::uint8_t>(sr.reports.size()), kSenderReport);
            put32(out, sr.ssrc);
            put32(out, static_cast<std::uint32_t>(sr.ntp_time >> 32));
            put32(out, static_cast<std::uint32_t>(sr.ntp_time));
            put32(out, sr.rtp_time);
            put32(out, sr.packet_count);
            put32(out, sr.octet_count);
            put_reports(out, sr.reports);
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const ReceiverReport& rr) {
            if (rr.reports.size() > 31) return fail("a receiver report holds at most 31 reception reports");
            auto start = begin_packet(out, static_cast<std::uint8_t>(rr.reports.size()), kReceiverReport);
            put32(out, rr.ssrc);
            put_reports(out, rr.reports);
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const SourceDescription& sdes) {
            if (sdes.chunks.size() > 31) return fail("a source description holds at most 31 chunks");
            auto start = begin_packet(out, static_cast<std::uint8_t>(sdes.chunks.size()), kSdes);
            for (const auto& chunk : sdes.chunks) {
                put32(out, chunk.source);
                for (const auto& item : chunk.items) {
                    if (item.text.size() > 255) return fail("an SDES item holds at most 255 bytes");
                    out.push_back(item.type);
                    out.push_back(static_cast<std::uint8_t>(item.text.size()));
                    out.insert(out.end(), item.text.begin(), item.text.end());
                }
                out.push_back(0);
                while ((out.size() - start) % 4) out.push_back(0);
            }
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const Goodbye& bye) {
            if (bye.sources.size() > 31) return fail("a goodbye names at most 31 sources");
            if (bye.reason.size() > 255) return fail("a goodbye reason holds at most 255 bytes");
            auto start = begin_packet(out, static_cast<std::uint8_t>(bye.sources.size()), kBye);
            for (auto s : bye.sources) put32(out, s);
            if (!bye.reason.empty()) {
                out.push_back(static_cast<std::uint8_t>(bye.reason.size()));
                out.insert(out.end(), bye.reason.begin(), bye.reason.end());
            }
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const GenericNack& nack) {
            auto start = begin_packet(out, kNackFormat, kTransportFeedback);
            put32(out, nack.sender_ssrc);
            put32(out, nack.media_ssrc);
            for (const auto& pair : nack.pairs) {
                put16(out, pair.packet_id);
                put16(out, pair.lost_bitmask);
            }
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const PictureLossIndication& pli) {
            auto start = begin_packet(out, kPliFormat, kPayloadFeedback);
            put32(out, pli.sender_ssrc);
            put32(out, pli.media_ssrc);
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const FullIntraRequest& fir) {
            auto start = begin_packet(out, kFirFormat, kPayloadFeedback);
            put32(out, fir.sender_ssrc);
            put32(out, fir.media_ssrc);
            for (const auto& entry : fir.entries) {
                put32(out, entry.ssrc);
                out.push_back(entry.sequence_number);
                put24(out, 0);
            }
            end_packet(out, start);
            return {};
        }
        Result<void> operator()(const TransportLayerCc& fb) { return write_twcc(fb, out); }
        Result<void> operator()(const UnknownRtcp& unknown) {
            if (unknown.bytes.size() < 4 || unknown.bytes.size() % 4) return fail("an unknown RTCP packet must be whole words");
            out.insert(out.end(), unknown.bytes.begin(), unknown.bytes.end());
            return {};
        }
    };
    return std::visit(Visitor{out}, packet);
}

Result<std::vector<std::uint8_t>> serialize(const RtcpCompound& compound) {
    std::vector<std::uint8_t> out;
    for (const auto& packet : compound) {
        if (auto ok = serialize_into(packet, out); !ok) return fail(std::move(ok.error()).context("could not write RTCP"));
    }
    return out;
}

}  // namespace quillmarsh::rtc::rtp
