#include "quillmarsh/common/base64.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::base64 {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(Base64, Rfc4648Vectors) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, coded] : cases) {
        EXPECT_EQ(encode(std::string_view(plain)), coded);
        auto decoded = decode(coded);
        ASSERT_TRUE(decoded) << coded;
        EXPECT_EQ(text(*decoded), plain);
    }
}

TEST(Base64, UrlSafeWithoutPadding) {
    std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0xbf};
    EXPECT_EQ(encode(bytes), "+/+/");
    EXPECT_EQ(encode(bytes, Alphabet::UrlSafe, Padding::Refused), "-_-_");
    EXPECT_EQ(encode(std::string_view("fo"), Alphabet::UrlSafe, Padding::Refused), "Zm8");
    auto decoded = decode("Zm8", Alphabet::UrlSafe, Padding::Refused);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(text(*decoded), "fo");
}

TEST(Base64, RefusalTable) {
    struct Case {
        const char* text;
        Alphabet alphabet;
        Padding padding;
    };
    const Case cases[] = {
        {"Zm8", Alphabet::Standard, Padding::Required},      // padding missing
        {"Zm8=", Alphabet::Standard, Padding::Refused},      // padding present
        {"Zm9=", Alphabet::Standard, Padding::Required},     // non-zero trailing bits
        {"Zh==", Alphabet::Standard, Padding::Required},     // non-zero trailing bits
        {"Zg=", Alphabet::Standard, Padding::Required},      // short padding
        {"Zg===", Alphabet::Standard, Padding::Required},    // too much padding
        {"Z", Alphabet::UrlSafe, Padding::Refused},          // a lone symbol
        {"Zm 9v", Alphabet::Standard, Padding::Required},    // white space
        {"Zm9v\n", Alphabet::Standard, Padding::Required},
        {"-_-_", Alphabet::Standard, Padding::Required},     // wrong alphabet
        {"+/+/", Alphabet::UrlSafe, Padding::Refused},
        {"Zg==Zg==", Alphabet::Standard, Padding::Required}, // padding inside
        {"====", Alphabet::Standard, Padding::Required},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode(c.text, c.alphabet, c.padding)) << c.text;
}

TEST(Base64, RoundTripsEveryLength) {
    std::vector<std::uint8_t> bytes;
    for (int n = 0; n < 70; ++n) {
        for (auto alphabet : {Alphabet::Standard, Alphabet::UrlSafe}) {
            for (auto padding : {Padding::Required, Padding::Refused}) {
                auto decoded = decode(encode(bytes, alphabet, padding), alphabet, padding);
                ASSERT_TRUE(decoded);
                EXPECT_EQ(*decoded, bytes);
            }
        }
        bytes.push_back(static_cast<std::uint8_t>(n * 37 + 11));
    }
}

}  // namespace
}  // namespace quillmarsh::base64
