#include <gtest/gtest.h>

#include "pairing_code.hpp"

namespace quillmarsh::host::pairing {
namespace {

TEST(PairingCode, IsTrimmedUpperCasedAndSixAsciiLettersOrDigits) {
    struct Case {
        const char* typed;
        std::optional<std::string> code;
    };
    const Case cases[] = {
        {"abc123", "ABC123"},
        {"  AbC123\r\n", "ABC123"},
        {"\u00A0\u3000k7p2qx\u2003", "K7P2QX"},
        {"tra\u00DFe", "TRASSE"},  // sharp s counts as the two letters of its upper case
        {"ab\u00DF12", "ABSS12"},
        {"\uFB03x12", "FFIX12"},
        {"\u0131ab123", "IAB123"},
        {"abc12", std::nullopt},
        {"abc1234", std::nullopt},
        {"abc-12", std::nullopt},
        {"abc 12", std::nullopt},
        {"abc\u00E912", std::nullopt},  // an accented letter stays outside A-Z
        {"ab\u00DF123", std::nullopt},  // seven after the conversion
        {"\uFF21BC123", std::nullopt},  // fullwidth A
        {"", std::nullopt},
        {"\xFF" "abcde", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(normalise_pairing_code(c.typed), c.code) << c.typed;
}

}  // namespace
}  // namespace quillmarsh::host::pairing
