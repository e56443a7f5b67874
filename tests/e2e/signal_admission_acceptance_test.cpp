// quillmarsh-host paired with the local backend and run as a user runs it: what its signal gate
// admits when a signed-in viewer floods it with offers that never get a hello, and when a captured
// hello is sent again to the host after a restart.

#include <gtest/gtest.h>

#include <ctime>

#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/live_host_test.hpp"
#include "quillmarsh/test_support/test_viewer.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using test_support::TestViewer;
using test_support::ViewerGrant;
namespace signal = records::signal;

// As many offers as the gate admits sessions at once.
constexpr int kFloodOffers = 256;

std::uint64_t unix_seconds() { return static_cast<std::uint64_t>(std::time(nullptr)); }

// The host set a session up for this hello, in its log from `from` on: the hello's line names the session.
bool hello_admitted(const std::string& log, std::string_view session_id, std::size_t from = 0) {
    const std::string field = fmt::format(" session={}", session_id);
    for (std::size_t start = from; start < log.size();) {
        const std::size_t end = std::min(log.find('\n', start), log.size());
        const std::string_view line = std::string_view(log).substr(start, end - start);
        if (line.find("viewer hello: ") != std::string_view::npos && line.ends_with(field)) return true;
        start = end + 1;
    }
    return false;
}

signal::Hello hello_of(const ViewerGrant& grant) {
    return {.from = "viewer", .session_id = grant.session_id, .caps = test_support::TestViewerOptions{}.caps};
}

class SignalAdmission : public test_support::LiveHostTest {
protected:
    void SetUp() override {
        LiveHostTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The gate's refusals are the host's debug lines.
        environment["QUILLMARSH_LOG"] = "info,quillmarsh_host::signaling=debug";
        auto paired = test_support::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
        ASSERT_TRUE(paired) << paired.error().chain_text();
        device = std::move(*paired);
    }

    std::size_t subscribers() const { return backend->realtime()->hub().subscribers(topic()); }
    std::string topic() const { return "realtime:" + device->signaling_channel; }

    std::unique_ptr<TestViewer> join(ViewerGrant grant) {
        auto joined = TestViewer::join(std::move(grant));
        EXPECT_TRUE(joined) << joined.error().chain_text();
        return joined ? std::move(*joined) : nullptr;
    }
};

// Sessions an offer admitted but that never got their hello go once the agent drops the offer, so
// once their tickets have expired another viewer is admitted and answered.
TEST_F(SignalAdmission, OffersThatNeverGetAHelloDoNotKeepTheNextViewerOut) {
    run_host(QUILLMARSH_HOST_PROGRAM);
    auto flooder_grant = ViewerGrant::issue(*backend, *device, "flooding-viewer");
    ASSERT_TRUE(flooder_grant) << flooder_grant.error().chain_text();
    auto flooder = join(*flooder_grant);
    ASSERT_TRUE(flooder);
    constexpr auto kFloodTicketLifetime = 30s;
    const std::uint64_t flood_expiry = unix_seconds() + kFloodTicketLifetime.count();
    for (int i = 0; i < kFloodOffers; ++i) {
        auto grant = ViewerGrant::issue(*backend, *device, fmt::format("offer-only-{}", i), kFloodTicketLifetime);
        ASSERT_TRUE(grant) << grant.error().chain_text();
        auto envelope = grant->seal(signal::Offer{.from = "viewer", .session_id = grant->session_id, .sdp = "v=0\r\n"}, 1);
        ASSERT_TRUE(envelope) << envelope.error().chain_text();
        ASSERT_TRUE(flooder->broadcast(*envelope));
    }
    // The viewer's hello goes out only after every offer has passed the channel, so it comes last.
    ASSERT_TRUE(test_support::eventually(
        [&] { return backend->realtime()->hub().broadcasts(topic()).size() == std::size_t{kFloodOffers}; }));

    auto viewer_grant = ViewerGrant::issue(*backend, *device, "admitted-viewer");
    ASSERT_TRUE(viewer_grant) << viewer_grant.error().chain_text();
    auto viewer = join(*viewer_grant);
    ASSERT_TRUE(viewer);
    // While the offers' tickets live, the gate is at its limit of used tickets: every offer was admitted.
    ASSERT_TRUE(viewer->send(viewer->hello()));
    ASSERT_TRUE(test_support::eventually(
        [&] { return host_log().find("ignoring malformed signal: too many session admissions") != std::string::npos; }))
        << host_log();
    ASSERT_TRUE(test_support::eventually([&] { return unix_seconds() > flood_expiry; }));

    ASSERT_TRUE(viewer->offer());
    for (;;) {
        auto reply = viewer->next_signal(quillmarsh::testing::kEventDeadline);
        ASSERT_TRUE(reply.has_value()) << "no answer once the offers' tickets expired\n" << host_log();
        ASSERT_FALSE(std::holds_alternative<signal::Bye>(*reply) || std::holds_alternative<signal::Busy>(*reply))
            << records::serialize_signal_message(*reply);
        if (std::holds_alternative<signal::Answer>(*reply)) break;
    }
    viewer.reset();
    flooder.reset();
    stop_host();
}

// The used ticket outlives the host: the same sealed hello, admitted once, is refused by the host
// that replaces it, which still admits a ticket granted before it started and not used yet.
TEST_F(SignalAdmission, AHelloAdmittedOnceIsRefusedByTheRestartedHost) {
    run_host(QUILLMARSH_HOST_PROGRAM);
    auto grant = ViewerGrant::issue(*backend, *device, "captured-session");
    ASSERT_TRUE(grant) << grant.error().chain_text();
    auto unused = ViewerGrant::issue(*backend, *device, "later-session");
    ASSERT_TRUE(unused) << unused.error().chain_text();
    auto captured = grant->seal(hello_of(*grant), 1);
    ASSERT_TRUE(captured) << captured.error().chain_text();
    {
        auto sender = join(*grant);
        ASSERT_TRUE(sender);
        ASSERT_TRUE(sender->broadcast(*captured));
        ASSERT_TRUE(test_support::eventually([&] { return hello_admitted(host_log(), grant->session_id); })) << host_log();
    }
    stop_host();
    ASSERT_TRUE(test_support::eventually([&] { return subscribers() == 0u; }));

    const std::size_t first_run = host_log().size();
    run_host(QUILLMARSH_HOST_PROGRAM);
    {
        auto sender = join(*grant);
        ASSERT_TRUE(sender);
        ASSERT_TRUE(sender->broadcast(*captured));
        EXPECT_TRUE(test_support::eventually([&] {
            return host_log().find("ignoring malformed signal: session ticket already used", first_run) != std::string::npos;
        })) << host_log();
        auto fresh = unused->seal(hello_of(*unused), 1);
        ASSERT_TRUE(fresh) << fresh.error().chain_text();
        ASSERT_TRUE(sender->broadcast(*fresh));
        EXPECT_TRUE(test_support::eventually(
            [&] { return hello_admitted(host_log(), unused->session_id, first_run); }))
            << host_log();
    }
    EXPECT_FALSE(hello_admitted(host_log(), grant->session_id, first_run)) << host_log();
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
