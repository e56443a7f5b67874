#pragma once

// The host's FlexFEC sender alone in a chain, bound to a video stream and its repair stream as a
// session binds it; the benches that send through it start here.

#include <cstdint>
#include <functional>

#include "flexfec/flexfec_sender.hpp"
#include "path_feedback/loss_protection_cells.hpp"
#include "quillmarsh/rtc/rtp/interceptor.hpp"

namespace quillmarsh::bench {

inline constexpr std::uint8_t kRepairPayloadType = 53;

inline rtc::rtp::InterceptorChain flexfec_sender_chain(std::uint32_t video_ssrc, std::uint32_t repair_ssrc,
                                                       std::uint8_t flexfec_share,
                                                       std::function<std::uint16_t()> first_sequence = {}) {
    auto cells = host::path_feedback::make_loss_protection_cells();
    cells->flexfec_share = flexfec_share;
    rtc::rtp::InterceptorChain chain;
    chain.emplace<host::flexfec::FlexFecSender>(video_ssrc, cells, std::move(first_sequence));
    rtc::rtp::StreamInfo info;
    info.ssrc = video_ssrc;
    info.repair_ssrc = repair_ssrc;
    info.repair_payload_type = kRepairPayloadType;
    chain.bind_local_stream(info);
    return chain;
}

}  // namespace quillmarsh::bench
