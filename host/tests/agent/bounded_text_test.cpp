#include <gtest/gtest.h>

#include <string>

#include "quillmarsh/common/bounded_text.hpp"

namespace quillmarsh {
namespace {

TEST(BoundedText, CutsLongOutsideTextAtAWholeCharacter) {
    EXPECT_EQ(bounded_text("short", 8), "short");
    EXPECT_EQ(bounded_text("12345678", 8), "12345678");
    EXPECT_EQ(bounded_text("123456789", 8), "12345678… (9 bytes)");
    // "é" is two bytes; a cut inside it moves back before it.
    EXPECT_EQ(bounded_text("1234567\xc3\xa9", 8), "1234567… (9 bytes)");
    EXPECT_LE(bounded_text(std::string(160000, 'x')).size(), kLoggedTextLimit + 32);
}

TEST(BoundedText, EscapesControlCharactersSoNoLineCanBeForged) {
    EXPECT_EQ(bounded_text("gpu\nINFO fake line"), "gpu\\nINFO fake line");
    EXPECT_EQ(bounded_text(std::string("a\r\t\x1b[31m\x7f", 9)), "a\\r\\t\\x1b[31m\\x7f");
    EXPECT_EQ(bounded_text("é ok"), "é ok");
}

}  // namespace
}  // namespace quillmarsh
