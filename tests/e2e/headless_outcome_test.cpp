// quillmarsh-client --headless run to its end, as a script runs it: what it says and its exit code when
// the backend's grant answer cannot be read, when the paired host never answers, and when pictures came
// and the time ran out.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"

namespace quillmarsh {
namespace {

constexpr std::string_view kNotUnderstood =
    "Error: Quillmarsh answered in a way this viewer does not understand. Try again later, or update Quillmarsh.\n";

class HeadlessOutcome : public test_support::HeadlessViewerTest {
protected:
    // Pairs the host without running it: nobody answers the viewer's hello.
    void pair_only() {
        auto paired = test_support::pair_host(QUILLMARSH_HOST_PROGRAM, *backend, environment);
        ASSERT_TRUE(paired) << paired.error().chain_text();
        device = std::move(*paired);
    }

    test_support::CapturedRun headless(const std::string& seconds) const {
        return test_support::run_captured(QUILLMARSH_CLIENT_PROGRAM, {"--headless", seconds, "--link-stdin"}, {},
                                          connect_link() + "\n");
    }

    // Whether a statistics line of the run shows pictures.
    static bool showed_pictures(const std::string& out) {
        std::size_t at = 0;
        for (std::size_t end; (end = out.find('\n', at)) != std::string::npos; at = end + 1) {
            const auto stats = test_support::headless_stats(out.substr(at, end - at));
            if (stats && stats->fps > 0) return true;
        }
        return false;
    }
};

TEST_F(HeadlessOutcome, AGrantAnswerThatCannotBeReadIsSaidToBeNotUnderstood) {
    pair_only();
    ASSERT_FALSE(HasFatalFailure());
    const std::string grants = "/api/app/computers/" + device->id + "/session";
    const std::string usable_but_empty_ticket =
        R"({\"device\":{\"id\":\")" + device->id +
        R"(\"},\"ticket\":\"\",\"key\":\"k\",\"realtime\":{\"url\":\"wss://rt\",\"anonKey\":\"a\"}})";
    const std::vector<std::pair<std::string, std::string>> answers = {
        {"an HTML page", R"("kind":"bad-body")"},
        {"an empty body", R"("kind":"status","status":200,"body":"")"},
        {"an empty ticket", R"("kind":"status","status":200,"body":")" + usable_but_empty_ticket + "\""},
    };
    for (const auto& [name, fault] : answers) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(post_to_backend("/_test/faults", R"({"path":")" + grants + "\"," + fault + "}"));
        const auto run = headless("5");
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err;
        EXPECT_NE(run.err.find(kNotUnderstood), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("Could not reach Quillmarsh"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("connecting to"), std::string::npos) << run.out;
    }
}

TEST_F(HeadlessOutcome, ARunWithoutPicturesFails) {
    pair_only();
    ASSERT_FALSE(HasFatalFailure());
    struct Case {
        std::string seconds;
        std::string ended;
        std::string error;
    } cases[] = {
        // The session gives up on the silent host by itself.
        {"3600", "ended: The host did not answer in time\n",
         "Error: the session ended: The host did not answer in time\n"},
        // The time runs out first.
        {"2", "ended: Closed\n", "Error: no picture arrived in 2 s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const auto run = headless(c.seconds);
        EXPECT_EQ(run.exit_code, 1) << run.out << run.err << client_log();
        EXPECT_NE(run.out.find(c.ended), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

TEST_F(HeadlessOutcome, ARunThatShowedPicturesAndRanOutItsTimeSucceeds) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const auto run = headless("15");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err << client_log();
    EXPECT_TRUE(showed_pictures(run.out)) << run.out;
    EXPECT_NE(run.out.find("ended: Closed\n"), std::string::npos) << run.out;
    stop_host();
}

}  // namespace
}  // namespace quillmarsh
