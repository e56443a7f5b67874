#include "logging/redact.hpp"

#include <gtest/gtest.h>

#include "bridge/redact_text.hpp"

namespace quillmarsh::viewer {
namespace {

TEST(RedactArguments, KeepsOnlyQueryNames) {
    struct Row {
        std::string text;
        std::string expected;
    };
    const Row rows[] = {
        {"quillmarsh://connect?device=d1&name=Den&ticket=t&key=k", "quillmarsh://connect?<4 values redacted: device,name,ticket,key>"},
        {"quillmarsh://connect?", "quillmarsh://connect?<0 values redacted: >"},
        {"a?flag&&=x&b=1=2?c", "a?<2 values redacted: flag,b>"},
        {"a?" + std::string(32, 'n') + "=1&" + std::string(33, 'm') + "=2",
         "a?<1 values redacted: " + std::string(32, 'n') + ">"},
        {"--ticket=abc", "<redacted>"},
        {"monkey=1", "<redacted>"},
        {"--fps", "--fps"},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(logging::redact_arguments(row.text), row.expected) << row.text;
}

TEST(RedactSecretsInText, MasksEveryWordHoldingASecret) {
    struct Row {
        std::string_view text;
        std::string_view expected;
    };
    const Row rows[] = {
        {"could not open quillmarsh://connect?device=1&ticket=2: refused",
         "could not open quillmarsh://connect?<2 values redacted: device,ticket> refused"},
        {"link \"https://x/?key=1\" and 'ticket=9'", "link \"https://x/?<1 values redacted: key>\" and '<redacted>'"},
        {"<quillmarsh://connect?a=1>`b://c`", "<quillmarsh://connect?<1 values redacted: a>>`b://c`"},
        {"tab\tkey=1\u00a0ticket=2\u3000fine", "tab\t<redacted>\u00a0<redacted>\u3000fine"},
        {"nothing secret here", "nothing secret here"},
        {"", ""},
    };
    for (const Row& row : rows) EXPECT_EQ(bridge::redact_secrets_in_text(row.text), row.expected) << row.text;
}

}  // namespace
}  // namespace quillmarsh::viewer
