#include <string>

#include <gtest/gtest.h>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::json {
namespace {

struct Accepted {
    std::string text;
    Value value;
};

TEST(Parse, AcceptedTextsGiveTheirValue) {
    const Accepted cases[] = {
        {"null", Value()},
        {" true\n", Value(true)},
        {"\t\r\nfalse \r\n\t", Value(false)},
        {"0", Value(std::uint64_t{0})},
        {"18446744073709551615", Value(std::uint64_t{18446744073709551615u})},
        {"-1", Value(std::int64_t{-1})},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min())},
        {"5.0", Value(5.0)},
        {"5e0", Value(5.0)},
        {"5E+0", Value(5.0)},
        {"-0", Value(-0.0)},
        {"-0.0", Value(-0.0)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"1e-400", Value(0.0)},
        {"1.7976931348623157e308", Value(1.7976931348623157e308)},
        {R"("a\"\\\/\b\f\n\r\t")", Value("a\"\\/\b\f\n\r\t")},
        {R"("\u00e9\u20AC")", Value("\u00e9\u20ac")},
        {R"("\ud83d\ude00")", Value("\U0001F600")},
        {"\"\xc3\xa9\xf0\x9f\x98\x80\"", Value("\u00e9\U0001F600")},
        {"[]", Value(Array{})},
        {"{}", Value(Object{})},
        {R"([1,-2,3.5,"x",null,[{}]])",
         Value(Array{Value(1), Value(-2), Value(3.5), Value("x"), Value(), Value(Array{Value(Object{})})})},
        {R"({"b":1,"a":2,"b":3})", Value(Object{{"b", Value(1)}, {"a", Value(2)}, {"b", Value(3)}})},
    };
    for (const auto& c : cases) {
        auto value = parse(c.text);
        ASSERT_TRUE(value) << c.text << ": " << value.error().chain_text();
        EXPECT_EQ(*value, c.value) << c.text;
        if (const double* d = c.value.as_float()) {
            EXPECT_EQ(std::signbit(*d), std::signbit(*value->as_float())) << c.text;
        }
    }
}

struct Refused {
    std::string text;
    std::string error;
};

TEST(Parse, RefusedTextsGiveTheirError) {
    const Refused cases[] = {
        {"", "EOF while parsing a value at line 1 column 1"},
        {"   ", "EOF while parsing a value at line 1 column 4"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n\n{}", "trailing characters at line 3 column 1"},
        {"nul", "EOF while parsing a value at line 1 column 4"},
        {"nulL", "expected value at line 1 column 4"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{a:1}", "key must be a string at line 1 column 2"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"[1", "EOF while parsing a list at line 1 column 3"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
        {"\"abc", "EOF while parsing a string at line 1 column 5"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "EOF while parsing a value at line 1 column 3"},
        {"1.e5", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 3"},
        {"+1", "expected value at line 1 column 1"},
        {"1e309", "number out of range at line 1 column 1"},
        {"-1e309", "number out of range at line 1 column 1"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {R"("\ud800")", "lone surrogate in hex escape at line 1 column 8"},
        {R"("\ud800\u0041")", "lone surrogate in hex escape at line 1 column 14"},
        {R"("\udc00")", "lone surrogate in hex escape at line 1 column 8"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc3\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
        {"\"\xe0\x80\xaf\"", "invalid unicode code point at line 1 column 2"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
    };
    for (const auto& c : cases) {
        auto value = parse(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_EQ(value.error().chain_text(), c.error) << c.text;
        EXPECT_EQ(value.error().kind(), ErrorKind::InvalidData);
    }
}

std::string nested(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

TEST(Parse, NestingLimitIsTheCallersChoice) {
    EXPECT_TRUE(parse(nested(127), kHost));
    EXPECT_EQ(parse(nested(128), kHost).error().chain_text(), "recursion limit exceeded at line 1 column 128");
    EXPECT_TRUE(parse(nested(128), kViewer));
    EXPECT_FALSE(parse(nested(129), kViewer));
    // Objects count as levels too.
    std::string objects;
    for (int i = 0; i < 127; ++i) objects += "{\"a\":";
    EXPECT_TRUE(parse(objects + "1" + std::string(127, '}'), kHost));
    EXPECT_FALSE(parse(objects + "{}" + std::string(127, '}'), kHost));
}

TEST(Value, NormalizedKeepsTheLastOfEachNameSorted) {
    auto value = parse(R"({"b":1,"a":{"y":1,"x":2,"y":3},"b":[{"d":1,"c":2}]})");
    ASSERT_TRUE(value);
    EXPECT_EQ(to_text(normalized(*value)), R"({"a":{"x":2,"y":3},"b":[{"c":2,"d":1}]})");
}

}  // namespace
}  // namespace quillmarsh::json
