#include "startup/entry.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::host::entry {
namespace {

Error removed_deep_in_chain() {
    return Error::removed().context("heartbeat failed").context("agent stopped");
}

TEST(EntryTest, FailureReports) {
    struct Case {
        Error error;
        bool json_mode;
        int code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases = {
        {Error("could not bind").context("could not start"), false, 1, "", "Error: could not start: could not bind\n"},
        {Error("boom \"quoted\""), true, 1, R"({"error":"boom \"quoted\"","ok":false,"reason":"host"})", ""},
        {removed_deep_in_chain(), false, 78, "",
         "Error: agent stopped: heartbeat failed: this computer was removed from the account; link it again in the "
         "Quillmarsh app\n"},
        {removed_deep_in_chain(), true, 78, "",
         "Error: agent stopped: heartbeat failed: this computer was removed from the account; link it again in the "
         "Quillmarsh app\n"},
    };
    for (const auto& c : cases) {
        auto report = failure_report(c.error, c.json_mode);
        EXPECT_EQ(report.exit_code, c.code) << c.error.chain_text();
        EXPECT_EQ(report.out, c.out);
        EXPECT_EQ(report.err, c.err);
    }
}

TEST(EntryTest, RemovedIsFoundByKindNotByText) {
    auto report = failure_report(Error(std::string(kRemovedText)), true);
    EXPECT_EQ(report.exit_code, 1);
    EXPECT_FALSE(report.out.empty());
}

TEST(EntryTest, JsonFailureMode) {
    auto mode = [](cli::Command command) { return json_failure_mode(cli::Cli{std::nullopt, std::move(command)}); };
    EXPECT_TRUE(mode(cli::Status{true}));
    EXPECT_FALSE(mode(cli::Status{false}));
    EXPECT_TRUE(mode(cli::Pair{"ABC", false, true}));
    EXPECT_FALSE(mode(cli::Pair{"ABC", true, true}));
    EXPECT_TRUE(mode(cli::Link{cli::Link::Begin{std::nullopt, true}}));
    EXPECT_TRUE(mode(cli::Update{cli::Update::Check{true}}));
    EXPECT_TRUE(mode(cli::Unlink{true}));
    EXPECT_FALSE(mode(cli::Run{std::nullopt, std::nullopt, true}));
    EXPECT_FALSE(json_failure_mode(cli::Cli{}));
}

}  // namespace
}  // namespace quillmarsh::host::entry
