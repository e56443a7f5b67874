// The real client faulting or panicking on a machine with a display: the report is in the log while a
// box titled "Quillmarsh" shows what went wrong, and the process ends once the user closes the box.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::viewer {
namespace {

namespace ts = test_support;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The command line of a child of `parent` whose argv[0] is `name`, its arguments joined by NUL; none
// when it has no such child.
std::optional<std::string> child_command_line(pid_t parent, const std::string& name) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string id = entry.path().filename().string();
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_file(entry.path() / "stat");
        const auto after_name = stat.rfind(") ");
        if (after_name == std::string::npos) continue;
        // ") S 1234 ...": the state, then the parent's id.
        if (std::atol(stat.c_str() + after_name + 4) != parent) continue;
        const std::string command = read_file(entry.path() / "cmdline");
        if (command.starts_with(name + '\0')) return command;
    }
    return std::nullopt;
}

TEST(FatalBox, AFaultOrAPanicShowsTheBoxAndTheProcessEndsOnceItIsClosed) {
#ifndef QUILLMARSH_TEST_HOOKS
    GTEST_SKIP() << "built without QUILLMARSH_TEST_HOOKS";
#endif
    struct Case {
        std::string crash;
        std::string report;  // in the log before the box shows
        std::string box;     // the box's text before the notice
    };
    const Case cases[] = {
        {"segv", "Unhandled exception 0xC0000005 (access violation) at quillmarsh-client+0x",
         "Quillmarsh could not start (error 0xC0000005 in quillmarsh-client)."},
        {"panic", "PANIC on thread 'main' at ", "Quillmarsh could not start: test panic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.crash);
        auto xvfb = ts::Xvfb::start();
        if (!xvfb) GTEST_SKIP() << "Xvfb did not start";
        quillmarsh::testing::TempDir data;
        const std::string log_path = (data.path() / "Quillmarsh" / "logs" / "client.log").string();
        ts::ChildProcess client(QUILLMARSH_CLIENT_BINARY, {},
                                {"DISPLAY=" + xvfb->display(), "WAYLAND_DISPLAY", "XDG_DATA_HOME=" + data.path().string(),
                                 "QUILLMARSH_TEST_CRASH=" + c.crash, "ASAN_OPTIONS=handle_segv=0", "NO_COLOR=1",
                                 "QUILLMARSH_LOG"});

        unsigned long box = 0;
        ASSERT_TRUE(quillmarsh::testing::eventually([&] {
            box = ts::find_top_level_window(xvfb->display(), "Quillmarsh");
            return box != 0;
        })) << read_file(log_path);

        // The report is written before the box waits for the user, and the box says what happened.
        EXPECT_NE(read_file(log_path).find(c.report), std::string::npos) << read_file(log_path);
        const auto shown = child_command_line(client.pid(), "quillmarsh-fatal-box");
        ASSERT_TRUE(shown);
        EXPECT_EQ(*shown, std::string("quillmarsh-fatal-box") + '\0' + c.box + "\n\nDetails are in " + log_path + '\0');

        ASSERT_TRUE(ts::request_window_close(xvfb->display(), box));
        EXPECT_EQ(client.wait(), -1) << "ends by its signal";
    }
}

}  // namespace
}  // namespace quillmarsh::viewer
