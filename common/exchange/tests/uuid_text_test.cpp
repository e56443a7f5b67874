#include "quillmarsh/exchange/uuid_text.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::exchange {
namespace {

TEST(UuidText, TheFourFormsAndOthers) {
    struct Case {
        std::string_view text;
        bool uuid;
    };
    const Case cases[] = {
        {"67e5504410b1426f9247bb680e5fe0c8", true},
        {"67e55044-10b1-426f-9247-bb680e5fe0c8", true},
        {"67E55044-10B1-426F-9247-BB680E5FE0C8", true},
        {"{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
        {"urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
        {"URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
        {"", false},
        {"batch-1", false},
        {"67e5504410b1426f9247bb680e5fe0cg", false},
        {"67e55044-10b1-426f-9247bb680e5fe0c8-", false},
        {"(67e55044-10b1-426f-9247-bb680e5fe0c8)", false},
        {"{67e5504410b1426f9247bb680e5fe0c8}", false},
        {"urn:uuid:67e5504410b1426f9247bb680e5fe0c8", false},
        {" 67e55044-10b1-426f-9247-bb680e5fe0c8", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_uuid_text(c.text), c.uuid) << c.text;
}

TEST(UuidText, RandomVersionFourIsLowercaseHyphenated) {
    const std::string first = random_uuid_v4();
    const std::string second = random_uuid_v4();
    EXPECT_NE(first, second);
    for (const std::string& text : {first, second}) {
        ASSERT_TRUE(is_uuid_text(text)) << text;
        EXPECT_EQ(text.size(), 36u);
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string_view("89ab").find(text[19]), std::string_view::npos) << text;
        for (const char c : text) EXPECT_FALSE(c >= 'A' && c <= 'F') << text;
    }
}

}  // namespace
}  // namespace quillmarsh::exchange
