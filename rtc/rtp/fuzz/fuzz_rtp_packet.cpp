// RTP packets with header extensions; and payloads, one after another, through the depacketizers.
#include <cstdlib>
#include <memory>
#include <numeric>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/rtc/rtp/nal_unit_reader.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"

namespace {

using namespace quillmarsh::rtc::rtp;
using quillmarsh::Bytes;

void check(bool holds) {
    if (!holds) std::abort();
}

// What parses writes back and parses to the same packet; an extension set reads back, removed it is gone.
void check_packet(std::span<const std::uint8_t> bytes) {
    auto packet = parse_rtp(bytes);
    if (!packet) return;
    check(packet->payload.size() <= bytes.size());
    auto again = parse_rtp(serialize(*packet));
    check(again && *again == *packet);
    if (packet->payload.empty()) return;
    const std::uint8_t id = packet->payload[0];
    const std::span<const std::uint8_t> value =
        std::span<const std::uint8_t>(packet->payload).subspan(1, std::min<std::size_t>(packet->payload.size() - 1, 20));
    RtpPacket changed = *packet;
    if (!changed.set_extension(id, value)) return;
    auto read = changed.extension(id);
    check(read && std::equal(read->begin(), read->end(), value.begin(), value.end()));
    auto reparsed = parse_rtp(serialize(changed));
    check(reparsed && *reparsed == changed);
    changed.remove_extension(id);
    check(!changed.extension(id));
}

// Every byte a depacketizer returns, start codes aside, came from the payloads it was given.
struct NalCheck {
    explicit NalCheck(NalCodec codec)
        : reader(codec),
          depacketizer(codec == NalCodec::H264 ? std::unique_ptr<Depacketizer>(new H264Depacketizer)
                                               : std::unique_ptr<Depacketizer>(new H265Depacketizer)) {}

    void feed(std::span<const std::uint8_t> payload) {
        std::vector<NalPlace> places;
        const NalRead read = reader.read(payload, places);
        auto out = depacketizer->depacketize(payload);
        fed += payload.size();
        std::size_t end = 0;
        for (const NalPlace& place : places) {
            check(place.offset >= end && place.size <= payload.size() && place.offset <= payload.size() - place.size);
            end = place.offset + place.size;
        }
        switch (read) {
            case NalRead::Units:
                check(out && out->size() == std::accumulate(places.begin(), places.end(), std::size_t{0},
                                                            [](std::size_t sum, const NalPlace& p) { return sum + 4 + p.size; }));
                break;
            case NalRead::FragmentDone: {
                const Bytes unit = reader.take_fragment();
                check(unit.size() <= fed);
                check(out && out->size() == 4 + unit.size());
                fed = 0;
                break;
            }
            case NalRead::FragmentPending:
            case NalRead::OrphanFragment: check(out && out->empty()); break;
            case NalRead::Unsupported:
            case NalRead::Short:
            case NalRead::Damaged: check(!out); break;
        }
    }

    NalUnitReader reader;
    std::unique_ptr<Depacketizer> depacketizer;
    std::size_t fed = 0;  // payload bytes since the last completed fragment
};

// The first byte picks the codec; then payloads, each after a byte of its length.
void check_depacketizers(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::uint8_t codec = bytes[0] % 3;
    bytes = bytes.subspan(1);
    NalCheck nal(codec == 0 ? NalCodec::H264 : NalCodec::H265);
    OpusDepacketizer opus;
    while (!bytes.empty()) {
        const std::size_t length = std::min<std::size_t>(bytes[0], bytes.size() - 1);
        const auto payload = bytes.subspan(1, length);
        bytes = bytes.subspan(1 + length);
        if (codec < 2) {
            nal.feed(payload);
        } else {
            auto out = opus.depacketize(payload);
            check(payload.empty() ? !out : (out && std::equal(out->begin(), out->end(), payload.begin(), payload.end())));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    check_packet(bytes);
    check_depacketizers(bytes);
    return 0;
}
