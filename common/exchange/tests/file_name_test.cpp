#include "quillmarsh/exchange/file_name.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::exchange {
namespace {

TEST(FileName, Rules) {
    std::string three_byte_60;
    for (int i = 0; i < 60; ++i) three_byte_60 += "\u20AC";
    struct Case {
        std::string name;
        bool host;
        bool viewer;
    };
    const Case cases[] = {
        {"report.pdf", true, true},
        {"naïve.txt", true, true},
        {"console.txt", true, true},
        {"com10.txt", true, true},
        {three_byte_60, true, true},
        {std::string(180, 'a'), true, true},
        {std::string(181, 'a'), false, false},
        {"", false, false},
        {"con.txt", false, false},
        {"Com1.log", false, false},
        {"lpt\u00B9.txt", false, false},
        {"CONOUT$", false, false},
        {"conin$.x", false, false},
        {"a..b", false, false},
        {".profile", false, false},
        {"ends.", false, false},
        {"ends ", false, false},
        {"tab\there", false, false},
        {"del\x7F", false, false},
        {"nel\u0085", false, false},
        {"a/b", false, false},
        {"a\\b", false, false},
        {"a:b", false, false},
        {"a*b", false, false},
        {"bad\xFFutf8", false, false},
        {"\xC0\xAF", false, false},
        {"co\u0131", true, true},
        {"\u0131o\u0131.txt", true, true},
        {"AUX", false, false},
        {"l\u0131pt1", true, true},
        {"prn", false, false},
        {"n\u0131l", true, true},
        {"con\u0131n$", true, false},
        {"\u0131", true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(check_file_name(c.name), c.host) << c.name;
        EXPECT_EQ(check_file_name(c.name, NameCase::FullMapping), c.viewer) << c.name;
    }
}

TEST(FileName, NumberedCandidates) {
    EXPECT_EQ(numbered_name("report.pdf", 3), "report (3).pdf");
    EXPECT_EQ(numbered_name("README", 2), "README (2)");
    EXPECT_EQ(numbered_name("archive.tar.gz", 2), "archive.tar (2).gz");
    EXPECT_EQ(numbered_name("x", 9999), "x (9999)");
}

}  // namespace
}  // namespace quillmarsh::exchange
