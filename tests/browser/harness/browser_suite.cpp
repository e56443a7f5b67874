#include "browser_suite.hpp"

#include <atomic>

#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::tests::browser {
namespace {
constexpr auto kLaunchTimeout = std::chrono::seconds(30);
}

BrowserSuite::State& BrowserSuite::state() {
    static State s;
    return s;
}

void BrowserSuite::SetUpTestSuite() {
    auto& s = state();
    auto tools = find_browser_tools();
    if (!tools) {
        s.skip_reason = tools.error().chain_text();
        return;
    }
    // Before any thread starts: the server, our stack, node and Chromium all live in it.
    if (auto isolated = test_support::enter_private_network(); !isolated) {
        s.skip_reason = fmt::format("The browser tests need a private network: {}.", isolated.error().chain_text());
        return;
    }
    auto server = TestServer::start(QUILLMARSH_BROWSER_PAGES);
    if (!server) {
        s.failure = server.error().chain_text();
        return;
    }
    s.server = std::move(*server);
    s.profile = std::make_unique<testing::TempDir>();
    auto browser = Browser::launch(*tools, s.profile->path(), kLaunchTimeout);
    if (!browser) {
        s.failure = browser.error().chain_text();
        return;
    }
    s.browser = std::move(*browser);
}

void BrowserSuite::TearDownTestSuite() {
    auto& s = state();
    s.browser.reset();
    s.server.reset();
    s.profile.reset();
    s.skip_reason.reset();
    s.failure.reset();
}

void BrowserSuite::SetUp() {
    if (state().skip_reason) GTEST_SKIP() << *state().skip_reason;
    if (state().failure) FAIL() << *state().failure;
}

std::string BrowserSuite::page_url(std::string_view page, std::string_view id, std::string_view me,
                                   std::string_view peer, std::string_view extra) {
    std::string path = fmt::format("{}?id={}&me={}&peer={}", page, id, me, peer);
    if (!extra.empty()) path += fmt::format("&{}", extra);
    return state().server->url(path);
}

std::string BrowserSuite::fresh_name(std::string_view prefix) {
    static std::atomic<int> next{0};
    return fmt::format("{}-{}", prefix, next++);
}

::testing::AssertionResult BrowserSuite::page_passed(std::string_view page, std::chrono::milliseconds timeout,
                                                     json::Value* result) {
    auto report = chromium().wait_for(page, "result", timeout);
    if (!report) return ::testing::AssertionFailure() << "page " << page << " reported nothing in time";
    if (result) *result = *report;
    const json::Value* ok = report->find("ok");
    if (!ok || !ok->as_bool() || !*ok->as_bool()) {
        return ::testing::AssertionFailure() << "page " << page << " reported " << report_text(*report);
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult BrowserSuite::within_private_network(const json::Value& result) {
    auto inside = [](const std::string& address) { return address == "127.0.0.1" || address == test_support::kPrivateAddress; };
    auto local = text_of(result, "localAddress"), remote = text_of(result, "remoteAddress");
    if (inside(local) && inside(remote)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the selected pair runs from '" << local << "' to '" << remote << "'";
}

std::string report_text(const json::Value& report) { return json::to_text(report); }

}  // namespace quillmarsh::tests::browser
