#include <gtest/gtest.h>

#include <future>
#include <stop_token>

#include "link/api.hpp"
#include "quillmarsh/http/client.hpp"
#include "link/pairing.hpp"
#include "quillmarsh/json/json.hpp"
#include "link/unlink.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host {
namespace {

using local_backend::Fault;
using namespace std::chrono_literals;

class HttpClientTest : public ::testing::Test {
protected:
    std::unique_ptr<local_backend::LocalBackend> backend = testing::start_local_backend();

    Result<http::Answer> post(const std::string& path, std::chrono::milliseconds limit = 3000ms) {
        auto client = http::Client::create(testing::trusting(*backend, limit));
        EXPECT_TRUE(client);
        return client->post(backend->origin() + path, "application/json", R"({"a":1})");
    }
};

TEST_F(HttpClientTest, SendsUserAgentContentTypeBearerAndBody) {
    auto client = http::Client::create(testing::trusting(*backend));
    ASSERT_TRUE(client);
    auto answer = client->post(backend->origin() + "/api/agent/heartbeat", "application/json", R"({"x":true})", "tok-1");
    ASSERT_TRUE(answer) << answer.error().chain_text();
    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].header("user-agent"), "quillmarsh-host/0.1.87-windows");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].bearer_token(), "tok-1");
    EXPECT_EQ(requests[0].header("expect"), std::nullopt);
    EXPECT_EQ(requests[0].body, R"({"x":true})");
}

// Each fault the backend can show, and what the client makes of it.
TEST_F(HttpClientTest, FailureStatusesAreAnswersAndTransportFailuresAreErrors) {
    struct Case {
        const char* name;
        Fault fault;
        long status;  // 0: a transport failure
        bool body_readable;
    };
    const Case cases[] = {
        {"server error", Fault::status_with(503, R"({"reason":"busy"})"), 503, true},
        {"not found", Fault::status_with(404), 404, true},
        {"forbidden", Fault::status_with(403), 403, true},
        {"bad body", Fault::bad_body(), 200, true},
        {"redirect", Fault::status_with(302), 302, true},
        {"dropped", Fault::close(), 0, false},
    };
    for (const auto& c : cases) {
        backend->faults().set("/api/agent/pair", c.fault);
        auto answer = post("/api/agent/pair");
        if (c.status == 0) {
            EXPECT_FALSE(answer) << c.name;
            continue;
        }
        ASSERT_TRUE(answer) << c.name << ": " << answer.error().chain_text();
        EXPECT_EQ(answer->status, c.status) << c.name;
        EXPECT_EQ(answer->body.has_value(), c.body_readable) << c.name;
        EXPECT_EQ(answer->body.value_or(""), c.fault.body) << c.name;
    }
}

TEST_F(HttpClientTest, RedirectIsNotFollowed) {
    local_backend::Fault redirect = Fault::status_with(307);
    backend->faults().set("/api/agent/unlink", redirect);
    auto client = http::Client::create(testing::trusting(*backend));
    ASSERT_TRUE(client);
    // A followed redirect would carry the token to the unlink path a second time.
    auto answer = client->post(backend->origin() + "/api/agent/unlink", "application/json", "{}", "secret");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 307);
    EXPECT_EQ(backend->requests().size(), 1u);
}

// Two requests stall: the one with the short limit ends timed out while the one that began first
// with a longer limit still waits, so each request keeps to its own limit (the stall outlasts both).
TEST_F(HttpClientTest, StallEndsAtTheTotalLimit) {
    backend->faults().set("/api/agent/pair", Fault::stall());
    auto patient_client = http::Client::create(testing::trusting(*backend, 10min));
    ASSERT_TRUE(patient_client);
    std::stop_source give_up;
    auto patient = std::async(std::launch::async, [&] {
        return patient_client->post(backend->origin() + "/api/agent/pair", "application/json", "{}", std::nullopt,
                                    give_up.get_token());
    });
    ASSERT_TRUE(quillmarsh::testing::eventually([&] { return backend->requests().size() == 1u; }));

    auto answer = post("/api/agent/pair", 300ms);
    ASSERT_FALSE(answer);
    EXPECT_TRUE(answer.error().has_kind(ErrorKind::TimedOut)) << answer.error().chain_text();
    EXPECT_EQ(patient.wait_for(0ms), std::future_status::timeout) << "the longer limit ended first";

    give_up.request_stop();
    auto stopped = patient.get();
    ASSERT_FALSE(stopped);
    EXPECT_FALSE(stopped.error().has_kind(ErrorKind::TimedOut)) << stopped.error().chain_text();
}

TEST_F(HttpClientTest, OversizedBodyIsUnreadableButAnswered) {
    backend->faults().set("/api/agent/pair", Fault::status_with(200, std::string(2 << 20, 'x')));
    auto answer = post("/api/agent/pair");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(answer->body);
}

TEST(HttpClient, UntrustedCertificateIsATransportFailure) {
    auto backend = testing::start_local_backend();
    auto client = http::Client::create(http::Options{});  // the system's authorities only
    ASSERT_TRUE(client);
    auto answer = client->post(backend->origin() + "/api/agent/pair", "application/json", "{}");
    ASSERT_FALSE(answer);
    EXPECT_TRUE(backend->requests().empty());
}

TEST(HttpClient, RefusedConnectionAndNonAbsoluteAddressesAreTransportFailures) {
    auto client = http::Client::create(http::Options{});
    ASSERT_TRUE(client);
    for (const std::string& url : {testing::closed_origin() + "/api/agent/pair", std::string("127.0.0.1/api/agent/pair"),
                                  std::string("/api/agent/pair"), std::string("ftp://127.0.0.1/api/agent/pair")}) {
        EXPECT_FALSE(client->post(url, "application/json", "{}")) << url;
    }
}

TEST(ApiClient, TrailingSlashesOfTheBaseAddressTheSameEndpoint) {
    auto backend = testing::start_local_backend();
    runtime::Runtime runtime({.worker_threads = 0});
    for (const std::string suffix : {"", "/", "///"}) {
        auto client = api::ApiClient::create(backend->origin() + suffix, testing::trusting(*backend));
        ASSERT_TRUE(client);
        EXPECT_EQ(client->base(), backend->origin());
        auto answer = runtime.block_on(client->post_json("/api/agent/link", api::UnlinkRequest{"dev-1"}));
        ASSERT_TRUE(answer) << answer.error().chain_text();
    }
    auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
        EXPECT_EQ(request.target, "/api/agent/link");
        EXPECT_EQ(request.body, R"({"deviceId":"dev-1"})");
    }
}

// The link endpoint's failure statuses carry the backend's own pair when both texts have content.
TEST(PairingAnswer, FailureStatusesUseTheBackendsTrimmedReasonAndError) {
    const std::string valid = R"({"deviceId":"d","deviceName":"n","agentToken":"t","signalingChannel":"c"})";
    struct Case {
        long status;
        std::string body;
        std::optional<api::PairError> error;  // none: accepted
    };
    const api::PairError server = api::server_pair_error();
    const Case cases[] = {
        {200, valid, std::nullopt},
        {201, "  " + valid + "\n", std::nullopt},
        {200, R"(["d","n","t","c"])", std::nullopt},
        {200, R"(["d","n","t"])", server},
        {200, valid + "x", server},
        {200, "", server},
        {400, R"({"reason":"  expired ","error":"\u00a0Sign in again. "})", api::PairError{"expired", "Sign in again."}},
        {409, R"(["taken","Taken."])", api::PairError{"taken", "Taken."}},
        {400, R"({"reason":"expired"})", server},
        {400, R"({"reason":"expired","error":"   "})", server},
        {400, R"({"reason":null,"error":"Gone."})", server},
        {400, R"("expired")", server},
        {502, "<html>Bad gateway</html>", server},
        {404, R"({"reason":"gone","error":"Gone."})", api::PairError{"gone", "Gone."}},
    };
    for (const auto& c : cases) {
        http::Answer answer;
        answer.status = c.status;
        answer.body = c.body;
        auto outcome = api::classify_pairing_answer(answer);
        if (!c.error) {
            EXPECT_TRUE(outcome) << c.body;
        } else {
            ASSERT_FALSE(outcome) << c.body;
            EXPECT_EQ(outcome.error().reason, c.error->reason) << c.body;
            EXPECT_EQ(outcome.error().error, c.error->error) << c.body;
        }
    }
    http::Answer unreadable;
    unreadable.status = 200;
    unreadable.body = fail("the answer is longer than 1048576 bytes");
    EXPECT_EQ(api::classify_pairing_answer(unreadable).error().reason, "server");
    EXPECT_EQ(api::classify_pairing_answer(fail("could not reach x")).error().reason, "network");
}

class UnlinkTest : public testing::AccountTest {
protected:
    // Paired for real with the local backend, so the unlink request carries a token it knows.
    void pair() {
        auto paired = run(pairing::pair_with_code(config, backend->state().issue_pairing_code({std::nullopt, "Desk"}),
                                                  environment()));
        ASSERT_TRUE(paired);
        write("runtime-status.json", "{}");
    }
    Result<unlink::UnlinkResult> unlink_now() { return run(unlink::unlink_computer(config, environment(400ms))); }
    void expect_forgotten() {
        auto saved = json::read<config::Config>(file("config.json").value());
        ASSERT_TRUE(saved);
        EXPECT_FALSE(saved->pairing);
        EXPECT_EQ(file("account.json"), std::nullopt);
        EXPECT_EQ(file("runtime-status.json"), std::nullopt);
    }
};

TEST_F(UnlinkTest, RemovesTheComputerFromTheAccountAndForgetsIt) {
    pair();
    auto device_id = config.pairing->device_id;
    auto result = unlink_now();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->removed_from_account);
    EXPECT_FALSE(backend->state().device(device_id));
    auto request = backend->requests().back();
    EXPECT_EQ(request.body, fmt::format(R"({{"deviceId":"{}"}})", device_id));
    EXPECT_TRUE(request.bearer_token());
    expect_forgotten();
    EXPECT_EQ(unlink::unlink_text(*result), "Unlinked: this computer was removed from your account.");
    EXPECT_EQ(json::to_sorted_text(unlink::unlink_json(*result)), R"({"ok":true,"removedFromAccount":true})");
}

// What the backend's answer means for the account; the pairing here is forgotten in every case.
TEST_F(UnlinkTest, OnlyAReadableSuccessOrForbiddenCountsAsRemoved) {
    struct Case {
        const char* name;
        std::optional<Fault> fault;
        bool removed;
        bool closed = false;
    };
    const Case cases[] = {
        {"empty object", Fault::status_with(200, "{}"), true},
        {"any JSON value", Fault::status_with(201, "  7 "), true},
        {"forbidden", Fault::status_with(403, "<html>no</html>"), true},
        {"not found", Fault::status_with(404, "{}"), false},
        {"server error", Fault::status_with(500, "{}"), false},
        {"success that is not JSON", Fault::bad_body(), false},
        {"stall", Fault::stall(), false},
        {"no network", std::nullopt, false, true},
    };
    for (const auto& c : cases) {
        pair();
        if (c.fault) backend->faults().set("/api/agent/unlink", *c.fault);
        if (c.closed) config.api_base = testing::closed_origin();
        auto result = unlink_now();
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(result->removed_from_account, c.removed) << c.name;
        EXPECT_EQ(result->error.has_value(), !c.removed) << c.name;
        expect_forgotten();
        config.api_base = backend->origin();
        backend->faults().clear_all();
    }
    pair();
    backend->faults().set("/api/agent/unlink", Fault::status_with(500));
    auto result = unlink_now();
    EXPECT_EQ(unlink::unlink_text(*result),
              "Unlinked on this computer. Quillmarsh could not be reached, so remove Desk in your dashboard too.");
    EXPECT_EQ(json::to_sorted_text(unlink::unlink_json(*result)),
              R"({"error":"Unlinked on this computer. Quillmarsh could not be reached, so remove Desk in your dashboard too.","ok":true,"removedFromAccount":false})");
}

TEST_F(UnlinkTest, WithoutAPairingNothingIsSent) {
    auto result = unlink_now();
    ASSERT_TRUE(result);
    EXPECT_TRUE(backend->requests().empty());
    EXPECT_EQ(unlink::unlink_text(*result), "This computer was not linked.");
    EXPECT_EQ(json::to_sorted_text(unlink::unlink_json(*result)), R"({"ok":true,"removedFromAccount":false})");
    expect_forgotten();
}

TEST_F(UnlinkTest, AConfigurationThatCannotBeSavedFailsTheCommand) {
    pair();
    std::filesystem::remove(folder / "config.json");
    std::filesystem::create_directory(folder / "config.json");
    auto result = unlink_now();
    ASSERT_FALSE(result);
    EXPECT_TRUE(file("runtime-status.json"));
}

TEST_F(UnlinkTest, UnlinkCommandPrintsItsResult) {
    auto text = host({"unlink"});
    EXPECT_EQ(text.exit_code, 0) << text.err;
    EXPECT_EQ(text.out, "This computer was not linked.\n");
    pair();
    auto json_line = host({"unlink", "--json"});
    EXPECT_EQ(json_line.exit_code, 0) << json_line.err;
    EXPECT_EQ(json_line.out, "{\"ok\":true,\"removedFromAccount\":true}\n");
    expect_forgotten();
}

}  // namespace
}  // namespace quillmarsh::host
