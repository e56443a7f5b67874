#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "browser.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "test_server.hpp"

namespace quillmarsh::tests::browser {

// A test suite sharing one test server and one headless Chromium, all inside a private network
// namespace; its tests skip where Chromium or node is missing or no namespace can be made.
class BrowserSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // The URL of `page` ("viewer.html") for a page reading mailbox `me` and writing to `peer`,
    // with `extra` ("offer=1&frames=30") added.
    static std::string page_url(std::string_view page, std::string_view id, std::string_view me,
                                std::string_view peer, std::string_view extra = {});
    // A name no earlier page or mailbox of this run used: "<prefix>-<n>".
    static std::string fresh_name(std::string_view prefix);

    static TestServer& server() { return *state().server; }
    static Browser& chromium() { return *state().browser; }

    // A page's result, or a failure naming what it reported instead.
    static ::testing::AssertionResult page_passed(std::string_view page, std::chrono::milliseconds timeout,
                                                  json::Value* result = nullptr);

    // The page's selected candidate pair runs between 127.0.0.1 and the private network's address.
    static ::testing::AssertionResult within_private_network(const json::Value& result);

private:
    struct State {
        std::optional<std::string> skip_reason;
        std::optional<std::string> failure;
        std::unique_ptr<testing::TempDir> profile;
        std::unique_ptr<TestServer> server;
        std::unique_ptr<Browser> browser;
    };
    static State& state();
};

// Compact JSON of a report, for messages.
std::string report_text(const json::Value& report);

}  // namespace quillmarsh::tests::browser
