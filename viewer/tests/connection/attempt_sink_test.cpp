#include <gtest/gtest.h>

#include "connection/attempt_sink.hpp"
#include "connection/connection_error_text.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::connection {
namespace {

using session::testing::RecordingSink;
namespace event = ports::event;

TEST(AttemptSink, ForwardsOnlyWhileCurrent) {
    struct Case {
        const char* name;
        std::uint64_t handle_attempt;
        bool closed;
        bool forwarded;
    } cases[] = {{"current", 3, false, true}, {"newer attempt", 4, false, false}, {"window closed", 3, true, false}};
    for (const auto& c : cases) {
        auto handle = std::make_shared<SessionHandle>(std::nullopt);
        handle->attempt = c.handle_attempt;
        handle->closed = c.closed;
        auto window = std::make_shared<RecordingSink>();
        AttemptSink sink(handle, window, 3);
        sink.deliver_access_unit({});
        sink.deliver_audio_packet({1}, 0);
        sink.deliver_control_message(records::control::Ping{});
        sink.deliver_session_event(event::Answered{});
        sink.report_unreachable("ignored");
        EXPECT_EQ(window->units.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(window->audio_lost.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(window->control.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(window->events.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_TRUE(window->unreachable.empty());
    }
}

TEST(AttemptSink, EndedBeforeAConnectionReportsTheHostUnreachable) {
    auto handle = std::make_shared<SessionHandle>(std::nullopt);
    auto window = std::make_shared<RecordingSink>();
    AttemptSink sink(handle, window, 0);
    sink.deliver_session_event(event::Ended{"Signaling closed"});
    EXPECT_EQ(window->unreachable, std::vector<std::string>{"Signaling closed"});
    EXPECT_TRUE(window->events.empty());

    sink.deliver_session_event(event::Connected{});
    EXPECT_TRUE(handle->connected.load());
    sink.deliver_session_event(event::Ended{"Closed"});
    EXPECT_EQ(window->unreachable.size(), 1u);
    EXPECT_EQ(window->story().size(), 2u);  // Connected, Ended
}

TEST(ConnectionErrorText, Chains) {
    const std::string refused = Error::from_errno(ECONNREFUSED).message();
    struct Case {
        Error error;
        std::string text;
    } cases[] = {
        {Error::from_errno(ECONNREFUSED).context("could not connect to the Quillmarsh service"),
         "could not connect to the Quillmarsh service: connection refused"},
        {Error::from_errno(ETIMEDOUT).context("tcp connect error: " + Error::from_errno(ETIMEDOUT).message()),
         "tcp connect error: timed out"},
        {Error("the Quillmarsh service did not respond").context("the Quillmarsh service did not respond"),
         "the Quillmarsh service did not respond"},
        {Error("boom").context("").context("Could not request a new session"), "Could not request a new session: boom"},
        {Error("invalid session key"), "invalid session key"},
    };
    for (const auto& c : cases) EXPECT_EQ(connection_error_text(c.error), c.text);
    EXPECT_EQ(io_error_text(refused), "connection refused");
    EXPECT_FALSE(io_error_text("something else"));
}

}  // namespace
}  // namespace quillmarsh::viewer::connection
