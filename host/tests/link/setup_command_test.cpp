#include <gtest/gtest.h>

#include <sstream>

#include "link/setup_command.hpp"
#include "support/agent_harness.hpp"
#include "support/fake_outside.hpp"

namespace quillmarsh::host::setup_command {
namespace {

namespace rt = runtime;

// A process table that never touches the machine's processes.
class FakeProcesses final : public ProcessTable {
public:
    std::uint32_t own_id() override { return 10; }
    Result<std::filesystem::path> own_executable() override { return std::filesystem::path("/Apps/Quillmarsh/quillmarsh-host"); }
    std::vector<std::uint32_t> ids(std::size_t limit) override {
        std::vector<std::uint32_t> out;
        for (const auto& [pid, path] : images) {
            if (out.size() < limit) out.push_back(pid);
        }
        return out;
    }
    std::optional<std::filesystem::path> image_path(std::uint32_t pid) override {
        for (const auto& [id, path] : images) {
            if (id == pid) return path;
        }
        return std::nullopt;
    }
    void terminate(std::uint32_t pid) override { ended.push_back(pid); }
    Result<void> start_background(const std::filesystem::path& program, std::vector<std::string> arguments) override {
        started.emplace_back(program.string(), std::move(arguments));
        return {};
    }

    std::vector<std::pair<std::uint32_t, std::filesystem::path>> images{
        {10, "/Apps/Quillmarsh/quillmarsh-host"},        // this process
        {11, "/apps/quillmarsh/QUILLMARSH-HOST"},        // the same file, other letter case
        {12, "/elsewhere/quillmarsh-host"},              // another copy of the host
        {13, "/usr/bin/editor"},
    };
    std::vector<std::uint32_t> ended;
    std::vector<std::pair<std::string, std::vector<std::string>>> started;
};

// A computer for setup: paired, with fake processes, prompt streams and pairing.
struct SetupWorld {
    rt::VirtualClock clock;
    rt::Runtime runtime{rt::RuntimeOptions{.worker_threads = 0}};
    config::Config config = testing::paired_config();
    testing::FakeSelfUpdate update;
    FakeProcesses processes;
    std::istringstream in;
    std::ostringstream out;
    std::vector<std::string> codes;
    int pauses = 0;
    bool packaged = false;

    SetupServices services() {
        return SetupServices{
            .pair = [this](config::Config& c, std::string code) -> rt::awaitable<std::optional<std::string>> {
                codes.push_back(code);
                if (code != "GOOD12") co_return std::string("This code is unknown or was already used.");
                c.pairing = testing::paired_config().pairing;
                c.pairing->device_name = "New desk";
                co_return std::nullopt;
            },
            .self_update = &update,
            .processes = &processes,
            .packaged = [this] { return packaged; },
            .pause = [this] { ++pauses; },
            .in = &in,
            .out = &out,
            .console = false,
        };
    }
    SetupOutcome run(const cli::Setup& setup) {
        auto s = services();
        services_ = s;
        return runtime.block_on(setup_procedure(config, setup, services_));
    }
    SetupServices services_;
};

struct SetupFixture : ::testing::Test, SetupWorld {};

TEST_F(SetupFixture, APairedComputerStartsTheAgentWithoutAsking) {
    auto outcome = run(cli::Setup{});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(**outcome, "\"Desk\" is paired and online. Quillmarsh starts automatically when you log in.");
    EXPECT_TRUE(codes.empty());
    EXPECT_TRUE(update.autostart);
    EXPECT_EQ(processes.ended, (std::vector<std::uint32_t>{11, 12}));  // by file name, wherever it lies
    EXPECT_EQ(pauses, 1);
    ASSERT_EQ(processes.started.size(), 1u);
    EXPECT_EQ(processes.started[0].second, (std::vector<std::string>{"run", "--background"}));
    EXPECT_EQ(out.str(), "");
}

TEST_F(SetupFixture, WithAPackageIdentityOnlyThisExecutableIsEnded) {
    packaged = true;
    ASSERT_TRUE(run(cli::Setup{}).has_value());
    EXPECT_EQ(processes.ended, std::vector<std::uint32_t>{11});
}

TEST_F(SetupFixture, ThePromptRepeatsUntilACodePairsOrTheLineIsEmpty) {
    in.str("BAD123\n  GOOD12  \n");
    auto outcome = run(cli::Setup{.force = true});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(codes, (std::vector<std::string>{"BAD123", "GOOD12"}));
    EXPECT_EQ(out.str(), std::string(kFirstPrompt) + "\nPairing code: This code is unknown or was already used.\nPairing code: ");
    EXPECT_EQ(**outcome, "\"New desk\" is paired and online. Quillmarsh starts automatically when you log in.");

    config.pairing.reset();
    processes.started.clear();
    in.clear();
    in.str("   \n");
    outcome = run(cli::Setup{});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->has_value());
    EXPECT_TRUE(processes.started.empty());
}

TEST_F(SetupFixture, ALineOfAnyWhiteSpaceEndsSetupQuietly) {
    // Tab, ideographic space, no-break space, line separator, em space beside ASCII spaces.
    for (const std::string line : {"\t \r", "\u3000", "\u3000\u3000 ", "\u00a0", "\u2028\u2003"}) {
        SCOPED_TRACE(line);
        config.pairing.reset();
        codes.clear();
        in.clear();
        in.str(line + "\n");
        out.str("");
        auto outcome = run(cli::Setup{});
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->has_value());
        EXPECT_TRUE(codes.empty());
        EXPECT_EQ(out.str(), std::string(kFirstPrompt) + "\nPairing code: ");
        EXPECT_TRUE(processes.started.empty());
    }
}

TEST_F(SetupFixture, ACodeWrappedInUnicodeSpaceIsTriedTrimmed) {
    in.str("\u3000GOOD12\u00a0\n");
    auto outcome = run(cli::Setup{.force = true});
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(codes, std::vector<std::string>{"GOOD12"});
}

TEST_F(SetupFixture, RefusalsChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(SetupWorld&)> arrange;
        cli::Setup setup;
        std::string error;
    };
    const Case cases[] = {
        {"no pairing, no prompt", [](SetupWorld& f) { f.config.pairing.reset(); }, cli::Setup{.no_prompt = true},
         "this computer is not paired yet"},
        {"code refused", nullptr, cli::Setup{.code = "BAD123"}, "This code is unknown or was already used."},
        {"no realtime", [](SetupWorld& f) { f.config.pairing->realtime.reset(); }, cli::Setup{},
         "paired as \"Desk\", but the server has no signaling configured (Supabase), so this computer cannot accept "
         "connections yet"},
        {"autostart refused", [](SetupWorld& f) { f.update.enable_error = "Windows refused"; }, cli::Setup{}, "Windows refused"},
    };
    for (const auto& c : cases) {
        SetupWorld f;
        if (c.arrange) c.arrange(f);
        auto outcome = f.run(c.setup);
        ASSERT_FALSE(outcome.has_value()) << c.name;
        EXPECT_EQ(outcome.error().chain_text(), c.error) << c.name;
        EXPECT_TRUE(f.processes.ended.empty()) << c.name;
        EXPECT_TRUE(f.processes.started.empty()) << c.name;
    }
}

TEST_F(SetupFixture, TheOutcomeIsPrintedAndAConsoleWaitsForEnter) {
    auto services = this->services();
    std::ostringstream err;
    services.console = true;
    EXPECT_EQ(report_outcome(fail("this computer is not paired yet"), cli::Setup{}, services, err), 1);
    EXPECT_EQ(err.str(), "Error: this computer is not paired yet\n");
    EXPECT_EQ(out.str(), "\nPress Enter to close.");
    out.str("");
    services.console = false;
    EXPECT_EQ(report_outcome(std::optional<std::string>("done"), cli::Setup{}, services, err), 0);
    EXPECT_EQ(out.str(), "done\n");
}

}  // namespace
}  // namespace quillmarsh::host::setup_command
