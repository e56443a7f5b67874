#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/rtp/nal_unit_reader.hpp"

namespace quillmarsh::rtc::rtp {

// The payload's complete NAL units behind four-byte start codes; empty while a fragmented unit is open.
Result<std::vector<std::uint8_t>> annex_b_units(NalUnitReader& reader, std::span<const std::uint8_t> payload,
                                                std::string_view codec);

}  // namespace quillmarsh::rtc::rtp
