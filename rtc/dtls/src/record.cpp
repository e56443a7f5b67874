#include "quillmarsh/rtc/dtls/record.hpp"

#include <algorithm>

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

std::optional<KeptRecords> keep_valid_records(std::span<const std::uint8_t> datagram, std::size_t least_protected) {
    auto records = parse_records(datagram);
    if (!records) return std::nullopt;
    auto valid = [&](const RecordHeader& r) {
        return r.epoch == 0 || (r.length >= least_protected && r.length <= kMaxRecordLength);
    };
    KeptRecords kept;
    kept.discarded_any = !std::all_of(records->begin(), records->end(), valid);
    if (!kept.discarded_any) {
        kept.headers = std::move(*records);
        return kept;
    }
    std::size_t at = 0;
    for (const RecordHeader& record : *records) {
        const std::size_t size = kRecordHeaderSize + record.length;
        if (valid(record)) {
            kept.headers.push_back(record);
            kept.rebuilt.insert(kept.rebuilt.end(), datagram.begin() + at, datagram.begin() + at + size);
        }
        at += size;
    }
    return kept;
}

bool looks_like_dtls(std::span<const std::uint8_t> datagram) {
    return !datagram.empty() && datagram[0] >= 20 && datagram[0] <= 63;
}

}  // namespace quillmarsh::rtc::dtls
