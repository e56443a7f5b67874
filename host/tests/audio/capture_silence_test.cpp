#include <gtest/gtest.h>

#include <vector>

#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

TEST(CaptureSilence, FillsEachFormatWithItsSilence) {
    struct Case {
        SampleFormat format;
        std::vector<std::uint8_t> expected;  // the first 8 bytes, little-endian
    };
    const std::vector<Case> cases = {
        {SampleFormat::F32, {0, 0, 0, 0, 0, 0, 0, 0}},
        {SampleFormat::I16, {0, 0, 0, 0, 0, 0, 0, 0}},
        {SampleFormat::U8, {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80}},
        {SampleFormat::U16, {0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80}},
        {SampleFormat::U24, {0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80, 0x00}},
        {SampleFormat::U32, {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x80}},
        {SampleFormat::U64, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {SampleFormat::DsdU8, {0x69, 0x69, 0x69, 0x69, 0x69, 0x69, 0x69, 0x69}},
        {SampleFormat::DsdU32, {0x69, 0x69, 0x69, 0x69, 0x69, 0x69, 0x69, 0x69}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> buffer(8, 0x55);
        capture_silence(c.format, buffer);
        EXPECT_EQ(buffer, c.expected) << format_name(c.format);
    }
}

TEST(CaptureSilence, ShiftsI24SignExtended) {
    std::vector<std::int32_t> samples = {0x7FFFFF00, static_cast<std::int32_t>(0x80000000U), 0x00000100, -256};
    shift_i24(samples);
    EXPECT_EQ(samples, (std::vector<std::int32_t>{0x7FFFFF, -0x800000, 1, -1}));
}

}  // namespace
}  // namespace quillmarsh::platform::audio_endpoints
