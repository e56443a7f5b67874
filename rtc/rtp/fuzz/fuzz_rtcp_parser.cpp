#include <cstdlib>

#include "quillmarsh/rtc/rtp/rtcp_packet.hpp"
#include "quillmarsh/rtc/rtp/rtp_packet.hpp"

// Whatever parses must write and parse again to the same packets.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    if (auto compound = quillmarsh::rtc::rtp::parse_rtcp(bytes)) {
        auto written = quillmarsh::rtc::rtp::serialize(*compound);
        if (written) {
            auto again = quillmarsh::rtc::rtp::parse_rtcp(*written);
            if (!again || *again != *compound) std::abort();
        }
    }
    (void)quillmarsh::rtc::rtp::parse_rtp(bytes);
    return 0;
}
