#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::json {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

template <class F, class N>
std::string text_of(F write, N value) {
    std::string out;
    write(out, value);
    return out;
}

TEST(Write, FloatLayout) {
    const std::pair<double, std::string_view> cases[] = {
        {0.0, "0.0"},          {-0.0, "-0.0"},
        {7.0, "7.0"},          {12.0, "12.0"},
        {100.0, "100.0"},      {1.0, "1.0"},
        {12.5, "12.5"},        {123.456, "123.456"},
        {100.0 / 3, "33.333333333333336"},
        {0.1, "0.1"},          {0.5, "0.5"},
        {0.00001, "0.00001"},  {0.000125, "0.000125"},
        {0.00012, "0.00012"},  {0.000001, "1e-6"},
        {2.5e-7, "2.5e-7"},    {1e9, "1000000000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},       {1.5e21, "1.5e+21"},
        {2.5e300, "2.5e+300"}, {-12.5, "-12.5"},
        {-1e-6, "-1e-6"},      {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {kNan, "null"},        {kInf, "null"},
        {-kInf, "null"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(text_of(append_float, value), text) << value;
}

TEST(Write, CompactNumberLayout) {
    const std::pair<double, std::string_view> cases[] = {
        {1.0, "1"},           {-3.0, "-3"},          {-2.0, "-2"},
        {0.0, "0"},           {-0.0, "0"},           {1.5, "1.5"},
        {1.25, "1.25"},       {0.5, "0.5"},          {999999999.0, "999999999"},
        {-999999999.0, "-999999999"},                {1e9, "1000000000.0"},
        {-1e9, "-1000000000.0"},                     {1e-7, "1e-7"},
        {kNan, "null"},       {kInf, "null"},        {-kInf, "null"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(text_of(write_json_f64, value), text) << value;
}

TEST(Write, ShortFloatLayout) {
    const std::pair<float, std::string_view> cases[] = {
        {0.1f, "0.1"},         {0.000001f, "0.000001"},   {1e-7f, "1e-7"},
        {1e12f, "1000000000000.0"},                        {1e13f, "1e+13"},
        {0.5f, "0.5"},         {-0.0f, "-0.0"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(text_of(append_short_float, value), text) << value;
    // A float32 widened to float64 keeps its exact value.
    EXPECT_EQ(text_of(append_float, static_cast<double>(0.1f)), "0.10000000149011612");
}

TEST(Write, FloatTextReadsBackExactly) {
    const double values[] = {0.1, 1.0 / 3, 2.0 / 3 * 1e20, 1e-5, 123456789.123456789, 4.35, 1e23, 9007199254740993.0, 5e-324};
    for (double v : values) {
        auto back = parse(text_of(append_float, v));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back->as_float(), v);
        auto negative = parse(text_of(append_float, -v));
        EXPECT_EQ(*negative->as_float(), -v);
    }
}

TEST(Write, StringEscapes) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"a\tb", R"("a\tb")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {std::string_view("\x01\x1f\b\f\n\r", 6), R"("\u0001\u001f\b\f\n\r")"},
        {std::string_view("\0", 1), R"("\u0000")"},
        {"a/b\x7f\xc3\xa9", "\"a/b\x7f\xc3\xa9\""},
    };
    for (auto [text, json] : cases) EXPECT_EQ(text_of(append_string, text), json);
}

TEST(Write, ValuesCompactAndSorted) {
    auto value = parse(R"( { "b" : [ 1 , -2 , 3.0 , true , null ] , "a" : { } , "c" : [ ] , "A" : "x" } )");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_text(*value), R"({"b":[1,-2,3.0,true,null],"a":{},"c":[],"A":"x"})");
    EXPECT_EQ(to_sorted_text(*value), R"({"A":"x","a":{},"b":[1,-2,3.0,true,null],"c":[]})");
}

TEST(Write, PrettyLayout) {
    auto value = parse(R"({"version":1,"pairing":{"url":"https://x","realtime":{"a":1}},"none":null,"list":[1,[]],"empty":{}})");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_text(*value, Layout::Pretty),
              "{\n"
              "  \"version\": 1,\n"
              "  \"pairing\": {\n"
              "    \"url\": \"https://x\",\n"
              "    \"realtime\": {\n"
              "      \"a\": 1\n"
              "    }\n"
              "  },\n"
              "  \"none\": null,\n"
              "  \"list\": [\n"
              "    1,\n"
              "    []\n"
              "  ],\n"
              "  \"empty\": {}\n"
              "}");
}

TEST(Write, EveryValueKindRoundTrips) {
    const char* texts[] = {
        "null", "true", "false", "0", "18446744073709551615", "-9223372036854775808", "-0.0", "1e+300",
        R"("\u0001é😀\"\\")", R"([[],{},[null]])", R"({"b":1,"a":[1.5,{"x":"y"}],"b":2})",
    };
    for (const char* text : texts) {
        auto value = parse(text);
        ASSERT_TRUE(value) << text;
        for (Layout layout : {Layout::Compact, Layout::Pretty}) {
            auto back = parse(to_text(*value, layout));
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(*back, *value) << text;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::json
