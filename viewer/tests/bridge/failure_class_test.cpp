#include "bridge/failure_class.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::bridge {
namespace {

TEST(FailureClass, AttemptTexts) {
    struct Row {
        std::string_view text;
        FailureReason reason;
    } rows[] = {
        {"Host busy with another viewer", FailureReason::HostBusy},
        {"The host did not answer in 15 s", FailureReason::HostUnreachable},
        {"No network path to the host", FailureReason::NatBlocked},
        {"could not reach the Realtime service", FailureReason::SignalingError},
        {"the Quillmarsh service refused", FailureReason::SignalingError},
        {"channel join timed out", FailureReason::SignalingError},
        {"the host busy", FailureReason::Unknown},
        {"", FailureReason::Unknown},
    };
    for (const Row& row : rows) EXPECT_EQ(classify_failure(row.text), row.reason) << row.text;
}

TEST(FailureClass, SessionEndTexts) {
    using End = std::pair<ConnectionState, std::optional<FailureReason>>;
    const End lost{ConnectionState::Failed, FailureReason::ConnectionLost};
    const End closed{ConnectionState::Closed, std::nullopt};
    EXPECT_EQ(classify_session_end("SIGNALING CLOSED by the host"), lost);
    EXPECT_EQ(classify_session_end("no network path left"), lost);
    EXPECT_EQ(classify_session_end("Connection closed"), lost);
    EXPECT_EQ(classify_session_end("the signaling closed"), closed);
    EXPECT_EQ(classify_session_end("bye"), closed);
    EXPECT_EQ(classify_session_end(""), closed);
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
