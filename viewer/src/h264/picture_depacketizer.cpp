#include "h264/picture_depacketizer.hpp"

#include <memory>

#include "h264/slice_start.hpp"

#include "quillmarsh/rtc/rtp/nal_unit_reader.hpp"

namespace quillmarsh::viewer::h264 {
namespace {

using rtc::rtp::NalCodec;
using rtc::rtp::NalRead;

bool is_key_unit(std::span<const std::uint8_t> nal, bool is_h265) {
    if (nal.empty()) return false;
    if (!is_h265) return (nal[0] & 0x1F) == 5;
    const std::uint8_t t = (nal[0] >> 1) & 0x3F;
    return t >= 16 && t <= 21;
}

}  // namespace

DepacketizedPicture depacketize_picture(std::span<const SharedBytes> payloads, bool is_h265) {
    DepacketizedPicture out;
    rtc::rtp::NalUnitReader reader(is_h265 ? NalCodec::H265 : NalCodec::H264);
    std::vector<rtc::rtp::NalPlace> places;
    for (const SharedBytes& payload : payloads) {
        places.clear();
        const NalRead read = reader.read(payload.bytes(), places);
        for (const auto& place : places) {
            out.nal_units.push_back({payload.owner, payload.offset + place.offset, place.size});
        }
        if (read == NalRead::FragmentDone) {
            auto joined = std::make_shared<const std::vector<std::uint8_t>>(reader.take_fragment());
            out.nal_units.push_back(SharedBytes::whole(std::move(joined)));
        }
    }
    bool has_slice = false, has_first_slice = false;
    for (const auto& nal : out.nal_units) {
        out.is_keyframe = out.is_keyframe || is_key_unit(nal.bytes(), is_h265);
        has_slice = has_slice || is_slice(nal.bytes(), is_h265);
        has_first_slice = has_first_slice || begins_picture(nal.bytes(), is_h265);
    }
    out.missing_first_slice = has_slice && !has_first_slice;
    return out;
}

bool begins_nal_unit(std::span<const std::uint8_t> payload, bool is_h265) {
    return rtc::rtp::payload_begins_nal_unit(payload, is_h265 ? NalCodec::H265 : NalCodec::H264);
}

}  // namespace quillmarsh::viewer::h264
