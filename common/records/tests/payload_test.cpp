#include "quillmarsh/records/payload.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::records {
namespace {

constexpr std::string_view kBye = R"({"from":"viewer","sessionId":"s-1","type":"bye"})";

TEST(SignalPayload, ViewerWritesMessageThenSeqInNameOrder) {
    EXPECT_EQ(write_signal_payload(signal::Bye{"viewer", "s-1"}, 7),
              R"({"message":{"from":"viewer","sessionId":"s-1","type":"bye"},"seq":7})");
    EXPECT_EQ(write_signal_payload(signal::Offer{"viewer", "s", "v=0\r\n"}, 0),
              R"({"message":{"from":"viewer","sdp":"v=0\r\n","sessionId":"s","type":"offer"},"seq":0})");
}

TEST(SignalPayload, Reading) {
    struct Row {
        std::string text;
        std::string expected;  // the seq read, or "unreadable"
    };
    const std::string bye(kBye);
    const Row rows[] = {
        {R"({"seq":3,"message":)" + bye + "}", "3"},
        {R"({"message":)" + bye + R"(,"seq":3})", "3"},
        {"[3," + bye + "]", "3"},
        {R"({"seq":3,"x":1,"x":[2],"message":)" + bye + "}", "3"},
        {R"( {"seq":18446744073709551615,"message":)" + bye + "}\r\n", "18446744073709551615"},
        {R"({"seq":3.0,"message":)" + bye + "}", "unreadable"},
        {R"({"seq":-1,"message":)" + bye + "}", "unreadable"},
        {R"({"seq":3,"seq":3,"message":)" + bye + "}", "unreadable"},
        {R"({"seq":3,"message":)" + bye + R"(,"message":)" + bye + "}", "unreadable"},
        {R"({"message":)" + bye + "}", "unreadable"},
        {R"({"seq":3})", "unreadable"},
        {"[3]", "unreadable"},
        {"[3," + bye + ",1]", "unreadable"},
        {R"({"seq":3,"message":)" + bye + "} x", "unreadable"},
        {R"({"seq":3,"message":{"from":"v","sessionId":"s","type":"Bye"}})", "unreadable"},
        {"", "unreadable"},
        {"7", "unreadable"},
    };
    for (const Row& row : rows) {
        auto read = read_signal_payload(row.text, json::kViewer);
        EXPECT_EQ(read ? std::to_string(read->seq) : "unreadable", row.expected) << row.text;
        if (read) EXPECT_EQ(read->message, SignalMessage(signal::Bye{"viewer", "s-1"})) << row.text;
    }
}

}  // namespace
}  // namespace quillmarsh::records
