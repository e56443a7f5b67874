#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "quillmarsh/testing/temp_dir.hpp"
#include "support/client_process.hpp"

namespace quillmarsh::viewer {
namespace {

using testing::ProcessOptions;
using testing::run_client;

// The real program with its data folder in a fresh temporary folder and no display.
class ClientProgram : public ::testing::Test {
protected:
    ProcessOptions options(std::map<std::string, std::optional<std::string>> more = {}) const {
        ProcessOptions o;
        o.environment = {{"XDG_DATA_HOME", data_.path().string()}, {"DISPLAY", std::nullopt},
                         {"WAYLAND_DISPLAY", std::nullopt}, {"NO_COLOR", "1"}, {"QUILLMARSH_LOG", std::nullopt}};
        for (auto& [k, v] : more) o.environment[k] = v;
        return o;
    }
    std::string log_text() const {
        std::ifstream in(data_.path() / "Quillmarsh" / "logs" / "client.log");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    std::string log_path() const { return (data_.path() / "Quillmarsh" / "logs" / "client.log").string(); }
    // The program faults on purpose only in builds with the test hooks.
    static bool hooks_built() {
#ifdef QUILLMARSH_TEST_HOOKS
        return true;
#else
        return false;
#endif
    }

    quillmarsh::testing::TempDir data_;
};

TEST_F(ClientProgram, VersionPrintsNameAndVersion) {
    auto r = run_client({"--version"}, options());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "quillmarsh-client 0.1.87\n");
    EXPECT_EQ(log_text().find("INFO quillmarsh_client: exit"), std::string::npos);
}

TEST_F(ClientProgram, InvalidArgumentsExitTwoWithTheTextAndItsFirstLineInTheBox) {
    auto r = run_client({"--fps", "-1"}, options());
    EXPECT_EQ(r.exit_code, 2);
    const std::string first = "error: invalid value '-1' for '--fps <FPS>': invalid digit found in string";
    EXPECT_NE(r.err.find(first + "\n\nUsage: quillmarsh-client [OPTIONS] [LINK]\n\nFor more information, try '--help'.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Quillmarsh could not start: the link or arguments are not valid.\n\n" + first + "\n\nDetails are in " +
                         log_path() + "\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(log_text().find("ERROR quillmarsh_client: invalid arguments: " + first), std::string::npos);
}

TEST_F(ClientProgram, QuietModeWithoutALinkExitsOne) {
    auto r = run_client({"--headless", "5"}, options());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error: pass a quillmarsh:// connect link\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Quillmarsh could not start"), std::string::npos) << "no box outside window mode";
}

TEST_F(ClientProgram, TheStartLineMasksTheConnectLink) {
    auto r = run_client({"quillmarsh://connect?device=d1&name=Den&ticket=SECRET1&key=SECRET2"}, options());
    EXPECT_EQ(r.exit_code, 1);
    const std::string log = log_text();
    EXPECT_NE(log.find("INFO quillmarsh_client::logging: Quillmarsh viewer 0.1.87 (windows x86_64, direct download) started, "
                       "pid "),
              std::string::npos);
    EXPECT_NE(log.find("arguments: [quillmarsh://connect?<4 values redacted: device,name,ticket,key>]"), std::string::npos) << log;
    EXPECT_NE(log.find("INFO quillmarsh_client::logging: log file " + log_path()), std::string::npos);
    EXPECT_EQ(log.find("SECRET"), std::string::npos);
    EXPECT_EQ(r.err.find("SECRET"), std::string::npos);
}

TEST_F(ClientProgram, ALinkLineOfSeveralMebibytesIsReadWholeAndJudgedAsALink) {
    auto o = options();
    o.stdin_text = std::string(6 << 20, 'a');
    auto r = run_client({"--link-stdin", "--headless", "1"}, o);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Error: invalid link: relative URL without a base"), std::string::npos) << r.err.substr(0, 400);
}

TEST_F(ClientProgram, NoLogFileWithoutAWritableDataFolder) {
    auto r = run_client({"--headless", "5"}, options({{"XDG_DATA_HOME", "/proc/no-such-folder"}}));
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("WARN quillmarsh_client::logging: no log file: only stderr"), std::string::npos) << r.err;
}

TEST_F(ClientProgram, AnAccessViolationIsReportedAndEndsTheProcessBySigsegv) {
    if (!hooks_built()) GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
    auto r = run_client({}, options({{"QUILLMARSH_TEST_CRASH", "segv"}, {"ASAN_OPTIONS", "handle_segv=0"}}));
    EXPECT_EQ(r.signal, SIGSEGV);
    const std::string log = log_text();
    const std::regex first_chance(
        "First-chance exception 0xC0000005 \\(access violation\\) at quillmarsh-client\\+0x[0-9a-f]+ on thread 'main' "
        "\\(reading 0x0\\)\nstack \\(module\\+offset, faulting frame first\\):\n  quillmarsh-client\\+0x");
    EXPECT_TRUE(std::regex_search(log, first_chance)) << log;
    const std::regex unhandled(
        "Unhandled exception 0xC0000005 \\(access violation\\) at quillmarsh-client\\+0x[0-9a-f]+ on thread 'main' "
        "\\(reading 0x0\\)\nstack \\(module\\+offset, faulting frame first\\):\n(  .*\n){3,}");
    EXPECT_TRUE(std::regex_search(log, unhandled)) << log;
    EXPECT_NE(r.err.find("Quillmarsh could not start (error 0xC0000005 in quillmarsh-client).\n\nDetails are in " + log_path()),
              std::string::npos)
        << r.err;
}

TEST_F(ClientProgram, AStackOverflowOnAWorkerThreadIsReportedFromItsAlternateStack) {
    if (!hooks_built()) GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
    auto r = run_client({}, options({{"QUILLMARSH_TEST_CRASH", "worker-overflow"}, {"ASAN_OPTIONS", "handle_segv=0"}}));
    EXPECT_EQ(r.signal, SIGSEGV);
    const std::string log = log_text();
    EXPECT_NE(log.find("Unhandled exception 0xC00000FD (stack overflow) at quillmarsh-client+0x"), std::string::npos) << log;
    EXPECT_NE(log.find("on thread 'worker'"), std::string::npos) << log;
}

// The H.265 probe is one of the viewer's own threads, started at every window start.
TEST_F(ClientProgram, AStackOverflowOnTheHevcProbeThreadIsReportedInTheLogAndTheBox) {
    if (!hooks_built()) GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
    auto r = run_client({}, options({{"QUILLMARSH_TEST_CRASH", "probe-overflow"},
                                     {"QUILLMARSH_DISABLE_HEVC", std::nullopt},
                                     {"ASAN_OPTIONS", "handle_segv=0"}}));
    EXPECT_EQ(r.signal, SIGSEGV);
    const std::string log = log_text();
    const std::regex unhandled(
        "Unhandled exception 0xC00000FD \\(stack overflow\\) at quillmarsh-client\\+0x[0-9a-f]+ on thread 'hevc probe'\n");
    EXPECT_TRUE(std::regex_search(log, unhandled)) << log;
    EXPECT_EQ(log.find("First-chance exception 0xC00000FD"), std::string::npos) << log;
    EXPECT_NE(r.err.find("Quillmarsh could not start (error 0xC00000FD in quillmarsh-client).\n\nDetails are in " + log_path()),
              std::string::npos)
        << r.err;
}

TEST_F(ClientProgram, APanicOnTheMainThreadIsReported) {
    if (!hooks_built()) GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
    auto r = run_client({}, options({{"QUILLMARSH_TEST_CRASH", "panic"}}));
    EXPECT_NE(r.exit_code, 0);
    const std::string log = log_text();
    EXPECT_NE(log.find("PANIC on thread 'main' at "), std::string::npos) << log;
    EXPECT_NE(log.find("test_hooks.cpp:"), std::string::npos);
    EXPECT_NE(log.find(": test panic\nbacktrace:\n"), std::string::npos);
    EXPECT_NE(r.err.find("Quillmarsh could not start: test panic\n\nDetails are in " + log_path()), std::string::npos) << r.err;
}

TEST_F(ClientProgram, APanicOnAWorkerThreadLeavesTheProcessRunning) {
    if (!hooks_built()) GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
    auto r = run_client({"--version"}, options({{"QUILLMARSH_TEST_CRASH", "worker-panic"}}));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "quillmarsh-client 0.1.87\n");
    EXPECT_NE(log_text().find("PANIC on thread 'worker' at "), std::string::npos);
    EXPECT_NE(r.err.find("Quillmarsh could not start: test panic on a worker"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quillmarsh::viewer
