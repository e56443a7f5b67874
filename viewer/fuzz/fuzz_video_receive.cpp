// Received video on its own: arbitrary packets through the FlexFEC receiver and the reorder buffer.
// Input: records of [1 byte: payload type 53 or not][2 bytes: length][that many bytes: an RTP packet].
#include <cstddef>
#include <cstdint>
#include <memory>

#include "flexfec/flexfec_receiver.hpp"
#include "h264/video_reorder_buffer.hpp"

using namespace quillmarsh;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto recovered = std::make_shared<std::atomic<std::uint64_t>>(0);
    rtc::rtp::InterceptorChain chain;
    viewer::flexfec::register_flexfec_receiver(chain, recovered);
    viewer::h264::VideoReorderBuffer buffer;
    rtc::rtp::Instant now{};
    std::size_t at = 0;
    while (at + 3 <= size) {
        const bool repair = data[at] & 1, h265 = data[at] & 2;
        const std::size_t length = std::size_t{data[at + 1]} << 8 | data[at + 2];
        at += 3;
        if (at + length > size) break;
        auto packet = rtc::rtp::parse_rtp({data + at, length});
        at += length;
        now += std::chrono::milliseconds(data[at - 1] % 50);
        if (!packet) continue;
        if (repair) packet->header.payload_type = viewer::flexfec::kRepairPayloadType;
        (void)chain.handle_read(rtc::rtp::Message{std::move(*packet), now}, now);
        while (auto m = chain.poll_read()) {
            auto& p = m->rtp();
            auto payload = std::make_shared<const std::vector<std::uint8_t>>(std::move(p.payload));
            (void)buffer.push(p.header.sequence_number, p.header.timestamp, p.header.marker,
                              viewer::h264::SharedBytes::whole(std::move(payload)), h265, now);
        }
        (void)buffer.depacketize_access_unit(now);
    }
    return 0;
}
