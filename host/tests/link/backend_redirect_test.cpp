// The backend's redirects as the host follows them: a pairing through the program, heartbeats through
// its backend client, each against the local backend answering with chains of redirects.

#include <gtest/gtest.h>

#include <optional>

#include "link/api.hpp"
#include "link/heartbeat.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host {
namespace {

using local_backend::Fault;

struct RedirectCase {
    const char* what;
    std::optional<Fault> fault;
    bool arrives;
};

std::vector<RedirectCase> cases(const std::string& path) {
    return {
        {"no redirect", std::nullopt, true},
        {"one 307", Fault::redirect(307, 1, path), true},
        {"one 308", Fault::redirect(308, 1, path), true},
        {"ten 307", Fault::redirect(307, 10, path), true},
        {"eleven 307", Fault::redirect(307, 11, path), false},
        // The POST turns into a GET, which the endpoint does not take.
        {"one 303", Fault::redirect(303, 1, path), false},
    };
}

class BackendRedirects : public testing::AccountTest {
protected:
    void answer_with(const std::string& path, const std::optional<Fault>& fault) {
        backend->faults().clear_all();
        if (fault) backend->faults().set(path, *fault);
    }
};

TEST_F(BackendRedirects, APairingFollowsUpToTenRedirects) {
    for (const RedirectCase& c : cases("/api/agent/pair")) {
        SCOPED_TRACE(c.what);
        answer_with("/api/agent/pair", c.fault);
        const std::string code = backend->state().issue_pairing_code({"someone@quillmarsh.test", "Studio"});
        const auto result = host({"pair", code, "--json"});
        if (c.arrives) {
            EXPECT_EQ(result.exit_code, 0) << result.err;
            EXPECT_NE(result.out.find(R"("ok":true)"), std::string::npos) << result.out;
        } else {
            EXPECT_EQ(result.exit_code, 1) << result.err;
            EXPECT_NE(result.out.find(R"("ok":false)"), std::string::npos) << result.out;
        }
    }
}

TEST_F(BackendRedirects, AHeartbeatFollowsUpToTenRedirects) {
    const std::string code = backend->state().issue_pairing_code({"someone@quillmarsh.test", "Studio"});
    ASSERT_EQ(host({"pair", code, "--json"}).exit_code, 0);
    const auto devices = backend->state().devices();
    ASSERT_EQ(devices.size(), 1u);
    auto client = api::ApiClient::create(backend->origin(), testing::trusting(*backend));
    ASSERT_TRUE(client);
    heartbeat::PostJson post = [client = *client](std::string path, std::string body,
                                                  std::string token) -> runtime::awaitable<Result<heartbeat::PostAnswer>> {
        auto answer = co_await client.post_text(std::move(path), std::move(body), std::move(token));
        if (!answer) co_return fail(std::move(answer.error()));
        co_return heartbeat::PostAnswer{answer->status, std::move(answer->body)};
    };
    for (const RedirectCase& c : cases("/api/agent/heartbeat")) {
        SCOPED_TRACE(c.what);
        answer_with("/api/agent/heartbeat", c.fault);
        const std::size_t before = backend->state().devices().front().heartbeats;
        auto sent = run(heartbeat::send_heartbeat(post, {.device_id = devices[0].id, .agent_token = devices[0].agent_token}));
        EXPECT_EQ(sent.has_value(), c.arrives) << (sent ? "" : sent.error().chain_text());
        EXPECT_EQ(backend->state().devices().front().heartbeats, before + (c.arrives ? 1 : 0));
    }
}

}  // namespace
}  // namespace quillmarsh::host
