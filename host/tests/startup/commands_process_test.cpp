// The host's commands run as a user runs them: the real binary against the local backend.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/write.hpp"
#include "support/agent_process.hpp"

namespace quillmarsh::host::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFirstPrompt =
    "Enter the six-character pairing code from your Quillmarsh dashboard (Add computer).\nPairing code: ";
constexpr std::string_view kUnknownCode =
    "This code is unknown or was already used. Create a new one with Add computer in your dashboard.";
constexpr std::string_view kInvalidCode = "Enter the six-character code from Add computer in your dashboard.";

class HostCommandsProcessTest : public AgentProcessTest {
protected:
    ProcessOptions with_api(ProcessOptions options = {}) const {
        auto base = this->options();
        base.environment.insert(options.environment.begin(), options.environment.end());
        base.environment["QUILLMARSH_API"] = backend->origin();
        base.stdin_text = options.stdin_text;
        base.own_process_namespace = options.own_process_namespace;
        base.stdout_file = options.stdout_file;
        base.stdout_reader_gone = options.stdout_reader_gone;
        base.stdout_closed = options.stdout_closed;
        return base;
    }

    std::future<ProcessResult> start(std::vector<std::string> args, ProcessOptions options) const {
        return std::async(std::launch::async, [args = std::move(args), options = std::move(options)] {
            return run_host(args, options);
        });
    }

    bool heartbeat_arrived() {
        const auto devices = backend->state().devices();
        return !devices.empty() && devices.front().heartbeats >= 1;
    }

    // The host that a command left running comes online; its stop event then ends it, and with it
    // the command's process.
    ProcessResult after_the_agent_ran(std::future<ProcessResult>& running) {
        EXPECT_TRUE(eventually([this] { return heartbeat_arrived(); }, 15s)) << "no heartbeat from the agent";
        EXPECT_TRUE(eventually([this] { return set_stop_event(); }, 30s));
        EXPECT_EQ(running.wait_for(10s), std::future_status::ready);
        return running.get();
    }

    static bool may_make_namespaces() { return ::geteuid() == 0; }
};

std::string paired_line(const std::string& device_name) {
    return "\"" + device_name + "\" is paired and online. Quillmarsh starts automatically when you log in.\n";
}

TEST_F(HostCommandsProcessTest, SetupPromptsUntilAGoodCodeThenStartsTheBackgroundHost) {
    if (!may_make_namespaces()) GTEST_SKIP() << "setup ends every other host: it runs in a namespace of its own";
    const std::string code = backend->state().issue_pairing_code();
    const std::string input = "NOPE42\nab\n" + code + "\n";
    auto running = start({"setup"}, with_api({.stdin_text = input, .own_process_namespace = true}));
    const auto ran = after_the_agent_ran(running);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    const auto devices = backend->state().devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(ran.out.substr(0, ran.out.find(paired_line(devices.front().name))),
              std::string(kFirstPrompt) + std::string(kUnknownCode) + "\nPairing code: " + std::string(kInvalidCode) +
                  "\nPairing code: ");
    EXPECT_NE(ran.out.find(paired_line(devices.front().name)), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("Press Enter"), std::string::npos) << "standard input is no console";
}

TEST_F(HostCommandsProcessTest, SetupEndsQuietlyOnAnEmptyLine) {
    if (!may_make_namespaces()) GTEST_SKIP() << "setup ends every other host: it runs in a namespace of its own";
    const auto ran = run_host({"setup"}, with_api({.stdin_text = "NOPE42\n\n", .own_process_namespace = true}));
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.out, std::string(kFirstPrompt) + std::string(kUnknownCode) + "\nPairing code: ");
    EXPECT_TRUE(backend->state().devices().empty());
}

TEST_F(HostCommandsProcessTest, SetupWithTheInstallersCode) {
    if (!may_make_namespaces()) GTEST_SKIP() << "setup ends every other host: it runs in a namespace of its own";
    const auto wrong = run_host({"setup", "--no-prompt", "--code", "NOPE42"}, with_api({.own_process_namespace = true}));
    EXPECT_EQ(wrong.exit_code, 1);
    EXPECT_EQ(wrong.out, "");
    EXPECT_EQ(wrong.err, "Error: " + std::string(kUnknownCode) + "\n");

    const std::string code = backend->state().issue_pairing_code();
    auto running = start({"setup", "--no-prompt", "--code", code}, with_api({.own_process_namespace = true}));
    const auto ran = after_the_agent_ran(running);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    ASSERT_EQ(backend->state().devices().size(), 1u);
    EXPECT_EQ(ran.out, paired_line(backend->state().devices().front().name));
}

TEST_F(HostCommandsProcessTest, PairWithRunHandsTheNewPairingToTheAgent) {
    struct Case {
        bool json;
    };
    for (const auto& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.json ? "--json" : "text");
        for (const auto& device : backend->state().devices()) backend->state().remove_device(device.id);
        const std::string code = backend->state().issue_pairing_code();
        std::vector<std::string> args{"pair", code, "--run"};
        if (c.json) args.push_back("--json");
        auto running = start(args, with_api());
        const auto ran = after_the_agent_ran(running);
        EXPECT_EQ(ran.exit_code, 0) << ran.err;
        if (c.json) {
            const std::string first_line = ran.out.substr(0, ran.out.find('\n') + 1);
            EXPECT_EQ(first_line.rfind("{\"accountEmail\":", 0), 0u) << ran.out;
            EXPECT_EQ(first_line.size(), ran.out.size()) << "the agent logs to standard error: " << ran.out;
            EXPECT_NE(ran.err.find("quillmarsh_host::agent"), std::string::npos) << ran.err;
        } else {
            EXPECT_EQ(ran.out.rfind("Paired as \"", 0), 0u) << ran.out;
            EXPECT_EQ(ran.out.find("Start streaming with"), std::string::npos) << ran.out;
            EXPECT_NE(ran.out.find("quillmarsh_host::agent"), std::string::npos) << ran.out;
        }
    }
}

TEST_F(HostCommandsProcessTest, StatusReportsTheLinkAttempt) {
    const auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    struct Case {
        std::string link_file;
        std::string expected;
    };
    const std::string fresh = std::to_string(now_ms - 1000);
    for (const auto& c : {
             Case{"", "null"},
             Case{R"({"state":"s","verifier":"v","url":"https://b.test/app/link?x=1","startedAtMs":)" + fresh + "}",
                  R"({"startedAtMs":)" + fresh + R"(,"state":"waiting","url":"https://b.test/app/link?x=1"})"},
             Case{R"({"state":"s","verifier":"v","url":"https://b.test/","startedAtMs":1000})", R"({"state":"expired"})"},
             Case{R"({"failedAtMs":5,"reason":"network","error":"Could not reach the server."})",
                  R"({"error":"Could not reach the server.","reason":"network","state":"failed"})"},
         }) {
        SCOPED_TRACE(c.expected);
        std::filesystem::remove(folder.path() / "link.json");
        if (!c.link_file.empty()) write("link.json", c.link_file);
        const auto ran = run_host({"status", "--json"}, with_api());
        ASSERT_EQ(ran.exit_code, 0) << ran.err;
        const auto status = json::parse(ran.out);
        ASSERT_TRUE(status) << ran.out;
        const auto* link = status->find("link");
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(json::to_sorted_text(*link), c.expected);
    }
}

TEST_F(HostCommandsProcessTest, AResultThatCannotBeWrittenIsFatal) {
    struct Case {
        const char* what;
        ProcessOptions output;
    };
    for (const Case& c : {Case{"a full device", {.stdout_file = "/dev/full"}},
                          Case{"a pipe whose reader has gone", {.stdout_reader_gone = true}}}) {
        SCOPED_TRACE(c.what);
        const auto ran = run_host({"status", "--json"}, with_api(c.output));
        EXPECT_NE(ran.exit_code, 0);
        EXPECT_NE(ran.err.find("could not write to standard output"), std::string::npos) << ran.err;
    }
}

TEST_F(HostCommandsProcessTest, StatusWithoutAnyDisplaySaysSoInsteadOfListingAMonitor) {
    const auto ran = run_host({"status"}, with_api({.environment = {{"DISPLAY", std::nullopt}}}));
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_TRUE(ran.out.ends_with("monitors: unavailable (no display)\n")) << ran.out;
    EXPECT_EQ(ran.out.find("monitor 0:"), std::string::npos) << ran.out;
}

TEST_F(HostCommandsProcessTest, AResultWithoutStandardOutputIsDroppedAndTheCommandSucceeds) {
    const auto ran = run_host({"status", "--json"}, with_api({.stdout_closed = true}));
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(ran.err.find("fatal"), std::string::npos) << ran.err;
}

TEST_F(HostCommandsProcessTest, LinkPageAddressEncodesTheNameInUpperCaseHex) {
    const auto ran = run_host({"link", "begin", "--json", "--name", "\xC3\xA9&=/~"}, with_api());
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_NE(ran.out.find("&name=%C3%A9%26%3D%2F%7E&platform=windows"), std::string::npos) << ran.out;
}

// Links of /proc/PID/fd that name the file.
int descriptors_on(int pid, const std::filesystem::path& file) {
    int count = 0;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code link_ec;
        if (std::filesystem::read_symlink(fd.path(), link_ec) == file) ++count;
    }
    return count;
}

// The host that QUILLMARSH_REPLACING marks as a replacement, started for this configuration folder.
std::optional<int> replacement_host(const std::filesystem::path& config_folder) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const auto environ_text = quillmarsh::read_file(entry.path() / "environ");
        if (!environ_text) continue;
        const std::string& text = *environ_text;
        if (text.find("QUILLMARSH_REPLACING=") != std::string::npos &&
            text.find("=" + config_folder.string() + '\0') != std::string::npos) {
            return std::stoi(entry.path().filename().string());
        }
    }
    return std::nullopt;
}

TEST_F(HostCommandsProcessTest, AReplacementHostInheritsNoDescriptors) {
    ASSERT_FALSE(paired().id.empty());
    auto running = start({"run", "--background"}, with_api({.environment = {{"QUILLMARSH_MEMORY_LIMIT_MB", "1"}}}));
    std::optional<int> replacement;
    // Online again: the replacement holds the single-instance lock and has sent its heartbeat.
    ASSERT_TRUE(eventually(
        [&] {
            replacement = replacement_host(folder.path());
            const auto status = file("runtime-status.json");
            return replacement && status && status->find("\"pid\":" + std::to_string(*replacement)) != std::string::npos;
        },
        20s));
    EXPECT_EQ(descriptors_on(*replacement, folder.path() / "host.log"), 1);
    EXPECT_TRUE(eventually([this] { return set_stop_event(); }, 30s));
    EXPECT_EQ(running.wait_for(10s), std::future_status::ready);
    // The replacement is no child of this test: it must end by its own stop event.
    const auto gone = [pid = *replacement] {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string skipped, state;
        // pid (name) state: a zombie has ended too (whoever reaps it).
        return !(stat >> skipped >> skipped >> state) || state == "Z";
    };
    if (!eventually(gone, 10s)) {
        ::kill(*replacement, SIGKILL);
        ADD_FAILURE() << "the stop event did not end the replacement host";
    }
}

TEST_F(HostCommandsProcessTest, AStopDuringAStalledHeartbeatEndsTheHostAtOnce) {
    ASSERT_FALSE(paired().id.empty());
    backend->faults().set("/api/agent/heartbeat", local_backend::Fault::stall());
    auto running = start({"run"}, with_api());
    ASSERT_TRUE(eventually(
        [&] {
            for (const auto& request : backend->requests()) {
                if (request.path() == "/api/agent/heartbeat") return true;
            }
            return false;
        },
        10s));
    EXPECT_TRUE(eventually([this] { return set_stop_event(); }, 30s));
    // A stalled request must not hold the host: one that waited for it would end only at the
    // request's own 15 s limit, counted from before the stop.
    ASSERT_EQ(running.wait_for(12s), std::future_status::ready);
    EXPECT_EQ(running.get().exit_code, 0);
}

}  // namespace
}  // namespace quillmarsh::host::testing
