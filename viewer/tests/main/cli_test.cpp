#include "main/cli.hpp"

#include <cmath>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quillmarsh::viewer::main {
namespace {

std::variant<Cli, cli::Exit> parse(std::vector<std::string> arguments) { return parse_viewer_command_line(arguments); }

std::string refusal(std::vector<std::string> arguments) {
    auto parsed = parse(std::move(arguments));
    auto* exit = std::get_if<cli::Exit>(&parsed);
    if (exit == nullptr) return "accepted";
    if (exit->code != 2) return "exit " + std::to_string(exit->code);
    return exit->err.substr(0, exit->err.find('\n'));
}

TEST(ViewerCli, DefaultsWithoutArguments) {
    auto parsed = parse({});
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
    const Cli& cli = std::get<Cli>(parsed);
    EXPECT_FALSE(cli.link);
    EXPECT_FALSE(cli.link_stdin);
    EXPECT_FALSE(cli.home_grant_stdin);
    EXPECT_EQ(cli.fps, 120u);
    EXPECT_EQ(cli.height, 2160u);
    EXPECT_EQ(cli.bitrate_kbps, 100000u);
    EXPECT_FALSE(cli.headless || cli.dump || cli.probe || cli.bind || cli.viewer_display || cli.selftest_decode);
}

TEST(ViewerCli, AcceptsAndRefuses) {
    struct Row {
        std::vector<std::string> arguments;
        std::string expected;  // "accepted" or the first line of the refusal
    };
    const Row rows[] = {
        {{"--fps", "0"}, "accepted"},
        {{"--fps", "4294967295"}, "accepted"},
        {{"--fps", "-1"}, "error: invalid value '-1' for '--fps <FPS>': invalid digit found in string"},
        {{"--fps", "60.5"}, "error: invalid value '60.5' for '--fps <FPS>': invalid digit found in string"},
        {{"--fps", "4294967296"}, "error: invalid value '4294967296' for '--fps <FPS>': 4294967296 is not in 0..=4294967295"},
        {{"--fps=", "1"}, "error: invalid value '' for '--fps <FPS>': cannot parse integer from empty string"},
        {{"--fps", "1", "--fps", "2"}, "error: the argument '--fps <FPS>' cannot be used multiple times"},
        {{"--headless", "18446744073709551615"}, "accepted"},
        {{"--headless", "18446744073709551616"},
         "error: invalid value '18446744073709551616' for '--headless <HEADLESS>': number too large to fit in target type"},
        {{"--home-grant-stdin", "--link-stdin"}, "error: the argument '--home-grant-stdin' cannot be used with '--link-stdin'"},
        {{"--home-grant-stdin", "quillmarsh://connect?x=1"}, "error: the argument '--home-grant-stdin' cannot be used with '[LINK]'"},
        {{"quillmarsh://connect?x=1", "--home-grant-stdin"}, "error: the argument '--home-grant-stdin' cannot be used with '[LINK]'"},
        {{"--link-stdin", "quillmarsh://connect?x=1"}, "accepted"},
        {{"--home-grant-stdin"}, "accepted"},
        {{"--viewer-display", "1470X956@2@60"},
         "error: invalid value '1470X956@2@60' for '--viewer-display <VIEWER_DISPLAY>': expected WIDTHxHEIGHT@SCALE@HZ"},
        {{"--bind", "127.0.0.1:0", "--dump", "out.h264"}, "accepted"},
        {{"--unknown"}, "error: unexpected argument '--unknown' found"},
        {{"a", "b"}, "error: unexpected argument 'b' found"},
        {{"--version"}, "exit 0"},
        {{"-h"}, "exit 0"},
    };
    for (const Row& row : rows) EXPECT_EQ(refusal(row.arguments), row.expected) << row.arguments[0];
}

TEST(ViewerCli, ViewerDisplayValues) {
    struct Row {
        std::string_view text;
        std::string expected;  // "w h scale refresh" or the error text
    };
    const Row rows[] = {
        {"1470x956@2@60", "1470 956 2 60"},
        {"1470.9x956@1.5@59.94", "1470 956 1.5 59"},
        {"-5x956@2@60", "0 956 2 60"},
        {"1e12x1@1@1", "4294967295 1 1 1"},
        {"nanx1@inf@+7", "0 1 inf 7"},
        {"1x1@-0.5@1", "1 1 -0.5 1"},
        {"1470X956@2@60", "expected WIDTHxHEIGHT@SCALE@HZ"},
        {"1470x956@2", "expected WIDTHxHEIGHT@SCALE@HZ"},
        {"1x2x3@4@5", "expected WIDTHxHEIGHT@SCALE@HZ"},
        {"abcx956@2@60", "invalid float literal"},
        {"1470x956@@60", "cannot parse float from empty string"},
        {"1470x956@1,5@60", "invalid float literal"},
        {"1470x956@+-1@60", "invalid float literal"},
        {" 1470x956@2@60", "invalid float literal"},
    };
    for (const Row& row : rows) {
        auto display = parse_viewer_display(row.text);
        const std::string got = display ? fmt::format("{} {} {} {}", display->width, display->height, display->scale, display->refresh)
                                        : display.error();
        EXPECT_EQ(got, row.expected) << row.text;
    }
}

TEST(ViewerCli, HelpListsTheVisibleArgumentsOnly) {
    auto parsed = parse({"--help"});
    const auto& exit = std::get<cli::Exit>(parsed);
    EXPECT_EQ(exit.code, 0);
    for (std::string_view shown : {"Quillmarsh native viewer: low-latency streaming for games.", "[LINK]", "--fps <FPS>",
                                   "[default: 120]", "--height <HEIGHT>", "[default: 2160]", "--bitrate-kbps <BITRATE_KBPS>",
                                   "[default: 100000]", "--headless <HEADLESS>", "--dump <DUMP>", "--probe <PROBE>",
                                   "(scripts/benchmark-video-path)", "--selftest-decode <SELFTEST_DECODE>", "-h, --help",
                                   "-V, --version"}) {
        EXPECT_NE(exit.out.find(shown), std::string::npos) << shown;
    }
    for (std::string_view hidden : {"--link-stdin", "--home-grant-stdin", "--bind", "--viewer-display"}) {
        EXPECT_EQ(exit.out.find(hidden), std::string::npos) << hidden;
    }
    auto version = std::get<cli::Exit>(parse({"-V"}));
    EXPECT_EQ(version.out, "quillmarsh-client 0.1.87\n");
}

TEST(ViewerCli, ValuesReachTheRecord) {
    auto parsed = parse({"--link-stdin", "L", "--fps", "30", "--height", "720", "--bitrate-kbps", "5000", "--headless", "0",
                         "--viewer-display", "1470x956@2@60", "--selftest-decode", "clip.h264"});
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<cli::Exit>(parsed).err;
    const Cli& cli = std::get<Cli>(parsed);
    EXPECT_EQ(cli.link, "L");
    EXPECT_TRUE(cli.link_stdin);
    EXPECT_EQ(cli.fps, 30u);
    EXPECT_EQ(cli.height, 720u);
    EXPECT_EQ(cli.bitrate_kbps, 5000u);
    EXPECT_EQ(cli.headless, 0u);
    EXPECT_EQ(cli.viewer_display, (ViewerDisplay{1470, 956, 2.0, 60}));
    EXPECT_EQ(cli.selftest_decode, "clip.h264");
}

}  // namespace
}  // namespace quillmarsh::viewer::main
