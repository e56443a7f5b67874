#include <gtest/gtest.h>

#include <cerrno>

#include "connection/attempt_sink.hpp"
#include "connection/connection_error_text.hpp"
#include "support/session_fixture.hpp"

namespace quillmarsh::viewer::connection {
namespace {

using session::testing::RecordingSink;
namespace event = ports::event;

ports::SessionGrant study_pc() {
    ports::SessionGrant grant;
    grant.name = "Study PC";
    return grant;
}

TEST(AttemptSink, ForwardsOnlyTheCurrentAttemptOfAnOpenWindow) {
    struct Case {
        const char* name;
        int later_attempts;
        bool shut_down;
        bool forwarded;
    } cases[] = {{"current", 0, false, true}, {"a newer attempt", 1, false, false}, {"window closing", 0, true, false}};
    for (const auto& c : cases) {
        ports::SessionHandle handle(study_pc(), {});
        const auto attempt = handle.begin_attempt({}, false);
        ASSERT_TRUE(attempt);
        for (int i = 0; i < c.later_attempts; ++i) handle.begin_attempt({}, false);
        if (c.shut_down) handle.shut_down();
        auto window = std::make_shared<RecordingSink>();
        AttemptSink sink(handle, window, attempt->first);
        sink.deliver_access_unit({});
        sink.deliver_audio_packet({1}, 0);
        sink.deliver_control_message(records::control::Ping{});
        sink.deliver_session_event(event::Answered{});
        sink.report_unreachable("ignored");
        EXPECT_EQ(window->units.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(window->audio_lost.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(window->control.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_EQ(window->events.size(), c.forwarded ? 1u : 0u) << c.name;
        EXPECT_TRUE(window->unreachable.empty()) << c.name;
    }
}

// A host that never answers gives the retry box; one that went after a connection gives its end.
TEST(AttemptSink, AnEndBeforeAnyConnectionReportsTheHostUnreachable) {
    ports::SessionHandle handle(study_pc(), {});
    auto window = std::make_shared<RecordingSink>();
    AttemptSink first(handle, window, handle.begin_attempt({}, false)->first);
    first.deliver_session_event(event::Ended{"The host did not answer in time"});
    EXPECT_EQ(window->unreachable, std::vector<std::string>{"The host did not answer in time"});
    EXPECT_TRUE(window->events.empty());

    AttemptSink second(handle, window, handle.begin_attempt({}, false)->first);
    second.deliver_session_event(event::Connected{});
    EXPECT_TRUE(handle.connected());
    second.deliver_session_event(event::Ended{"No network path to the host"});
    EXPECT_EQ(window->unreachable.size(), 1u);
    EXPECT_EQ(window->story().size(), 2u);  // Connected, Ended

    // A new attempt clears the flag: its own early end is a failure to reach the host again.
    AttemptSink third(handle, window, handle.begin_attempt({}, false)->first);
    third.deliver_session_event(event::Ended{"Signaling closed"});
    EXPECT_EQ(window->unreachable.size(), 2u);
}

TEST(ConnectionErrorText, Chains) {
    const std::string refused = Error::from_errno(ECONNREFUSED).message();
    struct Case {
        Error error;
        std::string text;
    } cases[] = {
        {Error::from_errno(ECONNREFUSED).context("could not connect to the Quillmarsh service"),
         "could not connect to the Quillmarsh service: connection refused (os error 111)"},
        {Error::from_errno(ETIMEDOUT).context("tcp connect error: " + Error::from_errno(ETIMEDOUT).message()),
         "tcp connect error: timed out (os error 110)"},
        {Error("the Quillmarsh service did not respond").context("the Quillmarsh service did not respond"),
         "the Quillmarsh service did not respond"},
        {Error("boom").context("").context("Could not request a new session"), "Could not request a new session: boom"},
        {Error("invalid session key"), "invalid session key"},
    };
    for (const auto& c : cases) EXPECT_EQ(connection_error_text(c.error), c.text);
    EXPECT_EQ(io_error_text(refused), "connection refused (os error 111)");
    EXPECT_FALSE(io_error_text("something else"));
}

}  // namespace
}  // namespace quillmarsh::viewer::connection
