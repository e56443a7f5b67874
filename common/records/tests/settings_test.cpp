#include "quillmarsh/records/settings.hpp"

#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::records {
namespace {

using testing::Case;
using testing::check_all;
using testing::outcome;

TEST(Entry, Reading) {
    const Case cases[] = {
        {R"({"platform":"windows-x86_64","version":"1.2.3"})",
         R"({"platform":"windows-x86_64","version":"1.2.3","name":"","sha256":"","size":0,"signature":""})"},
        {R"({"platform":"w"})", "error: missing field `version`"},
        {R"({"version":"1"})", "error: missing field `platform`"},
        {R"(["w","1"])", R"({"platform":"w","version":"1","name":"","sha256":"","size":0,"signature":""})"},
        {R"(["w"])", "error: invalid length 1, expected struct Entry with 6 elements"},
        {R"(["w","1","n","s",1,"g",7])", "error: invalid length 7, expected 6 elements in sequence"},
        {R"({"platform":"w","version":"1","size":-1})", "error: invalid value: integer `-1`, expected u64"},
        {R"({"platform":"w","version":"1","size":1.5})", "error: invalid type: floating point `1.5`, expected u64"},
        {R"({"platform":"w","version":"1","size":"1"})", "error: invalid type: string \"1\", expected u64"},
        {R"({"platform":"w","version":"1","name":null})", "error: invalid type: null, expected a string"},
        {R"(5)", "error: invalid type: integer `5`, expected struct Entry"},
    };
    check_all<Entry>(cases, {json::kHost});
    EXPECT_EQ(outcome<std::optional<Entry>>(" null "), "null");
}

TEST(Limit, ReadingTheList) {
    const Case cases[] = {
        {R"([])", R"([])"},
        {R"([{"hevc":true,"fps":60,"pixels":8294400}])", R"([{"hevc":true,"fps":60,"pixels":8294400,"recorded":0}])"},
        {R"([[false,30,2073600],[true,60,1,5]])", R"([{"hevc":false,"fps":30,"pixels":2073600,"recorded":0},{"hevc":true,"fps":60,"pixels":1,"recorded":5}])"},
        {R"([{"hevc":true,"pixels":1}])", "error: missing field `fps`"},
        {R"([{"fps":1}])", "error: missing field `hevc`"},
        {R"([{"hevc":true,"fps":4294967296,"pixels":1}])", "error: invalid value: integer `4294967296`, expected u32"},
        {R"([{"hevc":1,"fps":1,"pixels":1}])", "error: invalid type: integer `1`, expected a boolean"},
        {R"([[true,1]])", "error: invalid length 2, expected struct Limit with 4 elements"},
        {R"({"hevc":true})", "error: invalid type: map, expected a sequence"},
    };
    check_all<std::vector<Limit>>(cases, {json::kHost});
}

TEST(EncoderPreference, Reading) {
    const Case cases[] = {
        {R"("auto")", R"("auto")"},
        {R"({"software":null})", R"("software")"},
        {R"("Hardware")", "error: unknown variant `Hardware`, expected one of `auto`, `hardware`, `software`"},
        {R"(1)", "error: invalid type: integer `1`, expected string or map"},
        {R"(null)", "error: invalid type: null, expected string or map"},
        {R"(["auto"])", "error: invalid type: sequence, expected string or map"},
    };
    check_all<EncoderPreference>(cases, {json::kHost});
}

TEST(AttachResult, Text) {
    const std::pair<AttachResult, std::string_view> cases[] = {
        {attach::Ready{0, 1}, "Ready { slot: 0, player: Some(1) }"},
        {attach::Ready{2, std::nullopt}, "Ready { slot: 2, player: None }"},
        {attach::Failed{3, "say \"no\"\\\n\t\x01"}, "Failed { slot: 3, reason: \"say \\\"no\\\"\\\\\\n\\t\\u{1}\" }"},
        {attach::Unavailable{"driver missing"}, "Unavailable { reason: \"driver missing\" }"},
    };
    for (const auto& [result, text] : cases) {
        std::string out;
        append_attach_result(out, result);
        EXPECT_EQ(out, text);
    }
}

}  // namespace
}  // namespace quillmarsh::records
