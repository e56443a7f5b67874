#include "quillmarsh/rtc/dtls/record.hpp"

namespace quillmarsh::rtc::dtls {

std::optional<std::vector<RecordHeader>> parse_records(std::span<const std::uint8_t> datagram) {
    std::vector<RecordHeader> records;
    std::size_t at = 0;
    while (at < datagram.size()) {
        if (datagram.size() - at < kRecordHeaderSize) return std::nullopt;
        const std::uint8_t* p = datagram.data() + at;
        RecordHeader header;
        header.content_type = p[0];
        header.version = static_cast<std::uint16_t>(p[1] << 8 | p[2]);
        header.epoch = static_cast<std::uint16_t>(p[3] << 8 | p[4]);
        for (int i = 5; i < 11; ++i) header.sequence = header.sequence << 8 | p[i];
        header.length = static_cast<std::uint16_t>(p[11] << 8 | p[12]);
        at += kRecordHeaderSize;
        if (datagram.size() - at < header.length) return std::nullopt;
        at += header.length;
        records.push_back(header);
    }
    return records;
}

bool looks_like_dtls(std::span<const std::uint8_t> datagram) {
    return !datagram.empty() && datagram[0] >= 20 && datagram[0] <= 63;
}

}  // namespace quillmarsh::rtc::dtls
