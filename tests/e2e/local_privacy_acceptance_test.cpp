// What another user of the viewer's machine can read of a session: quillmarsh-client --headless
// started with a website's connect link against the real quillmarsh-host, both under a shell's umask
// (022). The link's secrets leave the viewer's command line (/proc/PID/cmdline) while it runs and never
// reach its log, even at trace level; every folder and file the two programs made is their owner's alone.

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/common/form_encoding.hpp"
#include "quillmarsh/test_support/headless_viewer_test.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/file_modes.hpp"

namespace quillmarsh {
namespace {

namespace fs = std::filesystem;

// The link's values that let whoever holds them join the session, as the link writes them and decoded.
std::vector<std::string> session_secrets(const std::string& link) {
    std::vector<std::string> secrets;
    static const std::regex value(R"([?&](ticket|key)=([^&]+))");
    for (auto it = std::sregex_iterator(link.begin(), link.end(), value); it != std::sregex_iterator(); ++it) {
        secrets.push_back((*it)[2]);
        secrets.push_back(form_decode((*it)[2].str()));
    }
    return secrets;
}

// Each entry under `root` (not `root` itself) that others could read or enter, with its mode:
// folders are to be 0700, files 0600.
std::vector<std::string> open_to_others(const fs::path& root, const std::vector<fs::path>& made_by_the_test) {
    std::vector<std::string> open;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (std::ranges::find(made_by_the_test, entry.path()) != made_by_the_test.end()) continue;
        if (entry.path().filename().string().starts_with("sanitizer")) continue;
        const auto mode = quillmarsh::testing::permission_bits(entry.path());
        if (!mode) continue;  // gone meanwhile
        const mode_t wanted = entry.is_directory() ? 0700 : 0600;
        if (*mode != wanted) open.push_back(fmt::format("{} {:o}", entry.path().string(), *mode));
    }
    return open;
}

class LocalPrivacy : public test_support::HeadlessViewerTest {
protected:
    // Set before the fixture stores the viewer's sign-in, so that the helpers it shares with the programs run under it too.
    quillmarsh::testing::ScopedUmask umask_{022};
};

TEST_F(LocalPrivacy, TheLinkLeavesTheCommandLineAndNothingTheProgramsWroteIsOpenToOtherUsers) {
    start_host(QUILLMARSH_HOST_PROGRAM);
    ASSERT_FALSE(HasFatalFailure());
    const std::string link = connect_link();
    const auto secrets = session_secrets(link);
    ASSERT_EQ(secrets.size(), 4u) << link;

    test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, {"--headless", "3600", link}, {"QUILLMARSH_LOG=trace"});
    // Once pictures arrive the session runs on the link's grant.
    bool streaming = false;
    while (!streaming) {
        auto line = client.read_line(quillmarsh::testing::kEventDeadline);
        if (!line) break;
        const auto stats = test_support::headless_stats(*line);
        streaming = stats && stats->fps > 0;
    }
    const std::string command_line = test_support::file_text(fmt::format("/proc/{}/cmdline", client.pid()));
    ::kill(client.pid(), SIGINT);
    while (client.read_line(quillmarsh::testing::kEventDeadline)) {
    }
    EXPECT_EQ(client.wait(), 0) << client_log().substr(0, 20000);
    ASSERT_TRUE(streaming) << "no pictures came\n" << host_log();

    EXPECT_NE(command_line.find(std::string("--headless\0003600\0", 14)), std::string::npos) << "the other arguments stay";
    const std::string log = client_log();
    EXPECT_NE(log.find("arguments: [--headless 3600 quillmarsh://connect?<"), std::string::npos) << "no start line";
    for (const std::string& secret : secrets) {
        EXPECT_EQ(command_line.find(secret), std::string::npos) << "/proc/PID/cmdline shows " << secret;
        EXPECT_EQ(log.find(secret), std::string::npos) << "client.log holds " << secret;
    }

    stop_host();
    EXPECT_EQ(open_to_others(folder.path(), {host_folder()}), std::vector<std::string>{});
    EXPECT_EQ(quillmarsh::testing::permission_bits(host_folder() / "runtime-status.json"), 0600u);
    EXPECT_EQ(quillmarsh::testing::permission_bits(host_folder() / "host.log"), 0600u);
    EXPECT_EQ(quillmarsh::testing::permission_bits(client_folder() / "logs" / "client.log"), 0600u);
}

}  // namespace
}  // namespace quillmarsh
