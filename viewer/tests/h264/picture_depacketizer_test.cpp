#include "h264/picture_depacketizer.hpp"

#include <gtest/gtest.h>

#include "h264/annex_b_split.hpp"

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::viewer::h264 {
namespace {

SharedBytes shared(Bytes b) { return SharedBytes::whole(std::make_shared<const Bytes>(std::move(b))); }

struct DepacketizeCase {
    const char* name;
    bool h265;
    std::vector<Bytes> payloads;
    std::vector<Bytes> units;
    bool keyframe;
    friend void PrintTo(const DepacketizeCase& c, std::ostream* os) { *os << c.name; }
};

class DepacketizeTable : public ::testing::TestWithParam<DepacketizeCase> {};

TEST_P(DepacketizeTable, YieldsTheUnitsAndKeyFlag) {
    const auto& c = GetParam();
    std::vector<SharedBytes> payloads;
    for (const auto& p : c.payloads) payloads.push_back(shared(p));
    const auto got = depacketize_picture(payloads, c.h265);
    std::vector<Bytes> units;
    for (const auto& u : got.nal_units) units.emplace_back(u.bytes().begin(), u.bytes().end());
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(got.is_keyframe, c.keyframe);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DepacketizeTable,
    ::testing::Values(
        DepacketizeCase{"single_units", false, {{0x67, 1, 2}, {0x65, 9}}, {{0x67, 1, 2}, {0x65, 9}}, true},
        DepacketizeCase{"empty_and_unsupported_skipped", false, {{}, {0x19, 1}, {0x1D, 1, 2}, {0x41, 7}}, {{0x41, 7}}, false},
        DepacketizeCase{"fu_a_series", false, {{0x7C, 0x85, 1}, {0x7C, 0x05, 2}, {0x7C, 0x45, 3}}, {{0x65, 1, 2, 3}}, true},
        DepacketizeCase{"fu_a_start_and_end", false, {{0x5C, 0xC1, 4}}, {{0x41, 4}}, false},
        DepacketizeCase{"fu_a_missing_start", false, {{0x7C, 0x05, 2}, {0x7C, 0x45, 3}, {0x41, 8}}, {{0x41, 8}}, false},
        DepacketizeCase{"fu_a_one_byte", false, {{0x7C}}, {}, false},
        DepacketizeCase{"fu_a_unfinished_discarded", false, {{0x7C, 0x85, 1}, {0x41, 5}}, {{0x41, 5}}, false},
        DepacketizeCase{"restart_discards_unfinished", false, {{0x7C, 0x85, 1}, {0x7C, 0x81, 2}, {0x7C, 0x41, 3}}, {{0x61, 2, 3}}, false},
        DepacketizeCase{"stap_a", false, {{0x18, 0, 2, 0x67, 1, 0, 1, 0x68}}, {{0x67, 1}, {0x68}}, false},
        DepacketizeCase{"stap_a_zero_size", false, {{0x18, 0, 1, 0x67, 0, 0, 0, 1, 0x68}}, {{0x67}}, false},
        DepacketizeCase{"stap_a_past_end", false, {{0x18, 0, 1, 0x67, 0, 5, 0x68}}, {{0x67}}, false},
        DepacketizeCase{"stap_a_too_short", false, {{0x18, 0}}, {}, false},
        DepacketizeCase{"h265_cra_is_key", true, {{21 << 1, 1, 3}}, {{21 << 1, 1, 3}}, true},
        DepacketizeCase{"h265_sei_is_not", true, {{39 << 1, 1, 3}}, {{39 << 1, 1, 3}}, false},
        DepacketizeCase{"h265_paci_skipped", true, {{50 << 1, 1, 3}, {1 << 1, 1}}, {{1 << 1, 1}}, false},
        DepacketizeCase{"h265_one_byte", true, {{2}}, {}, false},
        DepacketizeCase{"h265_aggregation", true, {{48 << 1, 1, 0, 3, 32 << 1, 1, 9, 0, 2, 19 << 1, 1}}, {{32 << 1, 1, 9}, {19 << 1, 1}}, true},
        DepacketizeCase{"h265_fragments", true, {{49 << 1, 1, 0x80 | 19, 7}, {49 << 1, 1, 0x40 | 19, 8}}, {{19 << 1, 1, 7, 8}}, true}),
    [](const auto& info) { return info.param.name; });

TEST(PictureDepacketizer, WholeUnitsShareThePayloadAndFragmentsAreJoinedCopies) {
    const SharedBytes single = shared({0x18, 0, 2, 0x67, 1});
    const SharedBytes fragment = shared({0x7C, 0xC5, 4});
    const std::vector<SharedBytes> payloads = {single, fragment};
    const auto got = depacketize_picture(payloads, false);
    ASSERT_EQ(got.nal_units.size(), 2u);
    EXPECT_EQ(got.nal_units[0].owner, single.owner);
    EXPECT_EQ(got.nal_units[0].offset, 3u);
    EXPECT_NE(got.nal_units[1].owner, fragment.owner);
}

struct StartCase {
    bool h265;
    Bytes payload;
    bool starts;
};

TEST(PictureDepacketizer, StartOfNalTest) {
    const StartCase cases[] = {
        {false, {}, false},           {false, {0x41}, true},         {false, {0x18, 0}, true},
        {false, {0x19}, false},       {false, {0x7C}, false},        {false, {0x7C, 0x85}, true},
        {false, {0x7C, 0x05}, false}, {true, {48 << 1}, true},       {true, {49 << 1, 1}, false},
        {true, {49 << 1, 1, 0x93}, true}, {true, {49 << 1, 1, 0x13}, false}, {true, {50 << 1, 1}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(begins_nal_unit(c.payload, c.h265), c.starts) << ::testing::PrintToString(c.payload) << " h265 " << c.h265;
    }
}

struct FirstSliceCase {
    const char* name;
    bool h265;
    std::vector<Bytes> payloads;
    bool missing;
};

TEST(PictureDepacketizer, MarksAPictureWhoseSlicesLackTheOneThatBeginsIt) {
    const FirstSliceCase cases[] = {
        {"first_slice", false, {{0x65, 0x88}}, false},
        {"later_slices_only", false, {{0x65, 0x40}, {0x65, 0x20}}, true},
        {"first_slice_behind_a_later_one", false, {{0x41, 0x40}, {0x41, 0x80}}, false},
        {"no_slice", false, {{0x67, 1}, {0x68, 2}}, false},
        {"one_byte_slice", false, {{0x41}}, true},
        {"first_slice_aggregated", false, {{0x18, 0, 2, 0x67, 1, 0, 2, 0x65, 0x88}}, false},
        {"first_slice_fragmented", false, {{0x7C, 0x85, 0x88}, {0x7C, 0x45, 3}}, false},
        {"first_slice_fragment_start_lost", false, {{0x7C, 0x05, 0x88}, {0x7C, 0x45, 3}, {0x41, 0x40}}, true},
        {"h265_first_slice_segment", true, {{19 << 1, 1, 0x80}}, false},
        {"h265_later_slice_segment", true, {{1 << 1, 1, 0x7F}}, true},
        {"h265_two_byte_slice", true, {{1 << 1, 1}}, true},
        {"h265_no_slice", true, {{39 << 1, 1, 0}}, false},
    };
    for (const auto& c : cases) {
        std::vector<SharedBytes> payloads;
        for (const auto& p : c.payloads) payloads.push_back(shared(p));
        EXPECT_EQ(depacketize_picture(payloads, c.h265).missing_first_slice, c.missing) << c.name;
    }
}

TEST(SplitAnnexB, GroupsUnitsIntoAccessUnits) {
    const Bytes stream = {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 0x88, 4, 0, 0, 1, 0x41, 0x9A, 5, 0};
    const auto got = split_annex_b(stream);
    const std::vector<std::vector<Bytes>> want = {{{0x67, 1, 2}, {0x68, 3}, {0x65, 0x88, 4}}, {{0x41, 0x9A, 5, 0}}};
    EXPECT_EQ(got, want);
}

TEST(SplitAnnexB, EdgeCases) {
    EXPECT_TRUE(split_annex_b(Bytes{1, 2, 3, 0, 0}).empty());
    // Empty units vanish; a slice not starting at macroblock 0 stays with its picture; a one-byte slice never opens one.
    const Bytes stream = {9, 0, 0, 1, 0, 0, 1, 0x65, 0x88, 0, 0, 1, 0x65, 0x08, 0, 0, 1, 0x41};
    const std::vector<std::vector<Bytes>> want = {{{0x65, 0x88}, {0x65, 0x08}, {0x41}}};
    EXPECT_EQ(split_annex_b(stream), want);
}

}  // namespace
}  // namespace quillmarsh::viewer::h264
