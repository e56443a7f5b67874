#include "startup/cli.hpp"

#include <gtest/gtest.h>

#include <map>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace quillmarsh::host::cli {
namespace {

std::vector<std::string> split(std::string_view line) {
    std::vector<std::string> args;
    std::string current;
    for (char c : line) {
        if (c == ' ') {
            if (!current.empty()) args.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

Environment environment(std::map<std::string, std::string> variables = {}) {
    return [variables](const std::string& name) -> std::optional<std::string> {
        auto found = variables.find(name);
        if (found == variables.end()) return std::nullopt;
        return found->second;
    };
}

std::variant<Cli, Exit> parse_line(std::string_view line, const Environment& env = environment()) {
    auto args = split(line);
    return parse_command_line(args, env);
}

Cli accepted(std::string_view line, const Environment& env = environment()) {
    auto parsed = parse_line(line, env);
    if (auto* exit = std::get_if<Exit>(&parsed)) {
        ADD_FAILURE() << "refused: " << line << "\n" << exit->err << exit->out;
        return {};
    }
    return std::get<Cli>(parsed);
}

template <class T>
T command_of(std::string_view line, const Environment& env = environment()) {
    Cli cli = accepted(line, env);
    if (!cli.command || !std::holds_alternative<T>(*cli.command)) {
        ADD_FAILURE() << "wrong command for: " << line;
        return {};
    }
    return std::get<T>(*cli.command);
}

TEST(CliTest, NoArgumentsIsNoCommand) {
    Cli cli = accepted("");
    EXPECT_FALSE(cli.command);
    EXPECT_FALSE(cli.api);
}

TEST(CliTest, ApiAtAnyDepthAndFromTheEnvironment) {
    auto env = environment({{"QUILLMARSH_API", "http://127.0.0.1:9"}});
    EXPECT_EQ(accepted("", env).api, "http://127.0.0.1:9");
    EXPECT_EQ(accepted("--api http://a status", env).api, "http://a");
    EXPECT_EQ(accepted("status --api=http://b").api, "http://b");
    EXPECT_EQ(accepted("link begin --api http://c").api, "http://c");
    EXPECT_EQ(accepted("link --api http://d begin").api, "http://d");
    EXPECT_FALSE(accepted("status", environment({{"QUILLMARSH_API", ""}})).api);
}

TEST(CliTest, SetupAndPair) {
    auto setup = command_of<cli::Setup>("setup --code ABC123 --no-prompt");
    EXPECT_EQ(setup.code, "ABC123");
    EXPECT_TRUE(setup.no_prompt);
    EXPECT_FALSE(setup.force);
    EXPECT_FALSE(command_of<cli::Setup>("setup").code);

    auto pair = command_of<Pair>("pair --json x-y_z");
    EXPECT_EQ(pair.code, "x-y_z");
    EXPECT_TRUE(pair.json);
    EXPECT_FALSE(pair.run);
}

TEST(CliTest, Subcommands) {
    auto begin = command_of<Link>("link begin");
    ASSERT_TRUE(std::holds_alternative<Link::Begin>(begin.action));
    EXPECT_FALSE(std::get<Link::Begin>(begin.action).name);
    EXPECT_FALSE(std::get<Link::Begin>(begin.action).json);
    auto named = std::get<Link::Begin>(command_of<Link>("link begin --name Desk --json").action);
    EXPECT_EQ(named.name, "Desk");
    EXPECT_TRUE(named.json);
    EXPECT_TRUE(std::get<Link::Finish>(command_of<Link>("link finish --json").action).json);
    EXPECT_TRUE(std::holds_alternative<Link::Confirm>(command_of<Link>("link confirm").action));
    EXPECT_TRUE(std::holds_alternative<Link::Cancel>(command_of<Link>("link cancel").action));
    EXPECT_TRUE(std::get<Update::Download>(command_of<Update>("update download --json").action).json);
    EXPECT_TRUE(std::holds_alternative<Update::Later>(command_of<Update>("update later").action));
    EXPECT_TRUE(std::holds_alternative<Autostart::Disable>(command_of<Autostart>("autostart disable").action));
    EXPECT_TRUE(std::holds_alternative<Autostart::Status>(command_of<Autostart>("autostart status").action));
}

TEST(CliTest, RunAndSettingsValues) {
    auto run = command_of<cli::Run>("run --fps 0 --bitrate=0 --background");
    EXPECT_EQ(run.fps, 0u);
    EXPECT_EQ(run.bitrate, 0u);
    EXPECT_TRUE(run.background);
    auto plain = command_of<cli::Run>("run");
    EXPECT_FALSE(plain.fps);
    EXPECT_FALSE(plain.bitrate);
    EXPECT_EQ(command_of<cli::Run>("run --fps 4294967295").fps, 4294967295u);
    EXPECT_EQ(command_of<cli::Run>("run --fps +7").fps, 7u);

    auto settings = command_of<Settings>("settings --encoder auto --fps 60 --bitrate 20000");
    EXPECT_EQ(settings.encoder, config::EncoderPreference::Auto);
    EXPECT_EQ(settings.fps, 60u);
    EXPECT_EQ(settings.bitrate, 20000u);
    EXPECT_FALSE(settings.match_display);
    auto edges = command_of<Settings>("settings --encoder software --fps 120 --bitrate 200000 --match-display false");
    EXPECT_EQ(edges.encoder, config::EncoderPreference::Software);
    EXPECT_EQ(edges.match_display, false);
    EXPECT_EQ(command_of<Settings>("settings --encoder hardware --fps 1 --bitrate 500").fps, 1u);
}

TEST(CliTest, BenchDefaultsAndValues) {
    auto bench = command_of<Bench>("bench");
    EXPECT_EQ(bench.fps, 60u);
    EXPECT_EQ(bench.max_height, 1080u);
    EXPECT_EQ(bench.bitrate, 20000u);
    EXPECT_EQ(bench.seconds, 5u);
    EXPECT_EQ(bench.monitor, "0");
    EXPECT_FALSE(bench.steady);
    EXPECT_FALSE(bench.hevc);
    EXPECT_FALSE(bench.png);

    auto given = command_of<Bench>("bench --monitor all --seconds 18446744073709551615 --png out.png --steady --hevc");
    EXPECT_EQ(given.monitor, "all");
    EXPECT_EQ(given.seconds, 18446744073709551615u);
    EXPECT_EQ(given.png, std::filesystem::path("out.png"));
    EXPECT_TRUE(given.steady);
    EXPECT_TRUE(given.hevc);
    // The dispatcher judges the monitor text, so a negative-looking value must reach it.
    EXPECT_EQ(command_of<Bench>("bench --monitor -1").monitor, "-1");
}

TEST(CliTest, PositionalsAndHiddenCommand) {
    EXPECT_EQ(command_of<ControllerCheck>("controller-check").kind, "xbox");
    EXPECT_EQ(command_of<ControllerCheck>("controller-check PS").kind, "PS");
    EXPECT_EQ(command_of<ControllerCheck>("controller-check help").kind, "help");
    command_of<DisplayHelper>("display-helper");
    command_of<Unpair>("unpair");
    EXPECT_TRUE(command_of<Unlink>("unlink --json").json);
    EXPECT_TRUE(command_of<Status>("status --json").json);
}

TEST(CliTest, PathsNeedNotBeUnicode) {
    std::vector<std::string> args{"bench", "--png", "pic\xff.png"};
    auto parsed = parse_command_line(args, environment());
    ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
    EXPECT_EQ(std::get<Bench>(*std::get<Cli>(parsed).command).png, std::filesystem::path("pic\xff.png"));
}

struct Refusal {
    std::vector<std::string> args;
    std::string_view expected_in_error;
};

TEST(CliTest, RefusedCommandLinesExitTwoOnStandardError) {
    const std::vector<Refusal> cases = {
        {{"pair"}, "<CODE>"},
        {{"settings", "--encoder", "auto", "--fps", "0", "--bitrate", "20000"}, "0 is not in 1..=120"},
        {{"settings", "--encoder", "auto", "--fps", "121", "--bitrate", "20000"}, "121 is not in 1..=120"},
        {{"settings", "--encoder", "auto", "--fps", "60", "--bitrate", "499"}, "499 is not in 500..=200000"},
        {{"settings", "--encoder", "auto", "--fps", "60", "--bitrate", "200001"}, "200001"},
        {{"settings", "--encoder", "Auto", "--fps", "60", "--bitrate", "20000"}, "auto, hardware, software"},
        {{"settings", "--encoder", "auto", "--fps", "60", "--bitrate", "20000", "--match-display", "yes"}, "yes"},
        {{"settings", "--encoder", "auto", "--fps", "60", "--bitrate", "20000", "--match-display"},
         "a value is required for '--match-display <MATCH_DISPLAY>'"},
        {{"settings", "--fps", "60"}, "--encoder <ENCODER>"},
        {{"run", "--fps", "-1"}, "'-1'"},
        {{"run", "--fps", "4294967296"}, "4294967296"},
        {{"run", "--fps", " 5"}, "invalid digit"},
        {{"run", "--fps", "5x"}, "invalid digit"},
        {{"run", "--bitrate", "--background"}, "a value is required"},
        {{"status", "--json", "--json"}, "cannot be used multiple times"},
        {{"--api", "a", "status", "--api", "b"}, "cannot be used multiple times"},
        {{"status", "--version"}, "unexpected argument '--version'"},
        {{"status", "-V"}, "unexpected argument '-V'"},
        {{"status", "extra"}, "unexpected argument 'extra'"},
        {{"status", "--json=true"}, "unexpected value 'true'"},
        {{"status", "--fps", "3"}, "unexpected argument '--fps'"},
        {{"bogus"}, "unrecognized subcommand 'bogus'"},
        {{"link", "bogus"}, "unrecognized subcommand 'bogus'"},
        {{"link", "--api", "x"}, "requires a subcommand"},
        {{"pair", "A", "B"}, "unexpected argument 'B'"},
        {{"setup", "--code", "\xc3\x28"}, "invalid UTF-8"},
        {{"controller-check", "\xff"}, "invalid UTF-8"},
        {{"help", "bogus"}, "unrecognized subcommand 'bogus'"},
        {{"-x"}, "unexpected argument '-x'"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_command_line(c.args, environment());
        ASSERT_TRUE(std::holds_alternative<Exit>(parsed)) << fmt::format("{}", fmt::join(c.args, " "));
        const auto& exit = std::get<Exit>(parsed);
        EXPECT_EQ(exit.code, 2) << fmt::format("{}", fmt::join(c.args, " "));
        EXPECT_TRUE(exit.out.empty());
        EXPECT_NE(exit.err.find(c.expected_in_error), std::string::npos)
            << fmt::format("{}", fmt::join(c.args, " ")) << "\n" << exit.err;
        EXPECT_NE(exit.err.find("Usage: quillmarsh-host"), std::string::npos) << exit.err;
    }
}

TEST(CliTest, EnvironmentValueIsCheckedLikeAGivenOne) {
    auto parsed = parse_line("status", environment({{"QUILLMARSH_API", "\xff"}}));
    ASSERT_TRUE(std::holds_alternative<Exit>(parsed));
    EXPECT_EQ(std::get<Exit>(parsed).code, 2);
}

struct HelpCase {
    std::string_view line;
    int code;
    bool on_stdout;
    std::string_view expected;
};

TEST(CliTest, HelpAndVersionGoToTheRightStream) {
    const std::vector<HelpCase> cases = {
        {"--help", 0, true, "Quillmarsh host agent"},
        {"-h", 0, true, "Usage: quillmarsh-host [OPTIONS] [COMMAND]"},
        {"help", 0, true, "  setup "},
        {"--version", 0, true, "quillmarsh-host 0.1.87-windows\n"},
        {"-V", 0, true, "quillmarsh-host 0.1.87-windows\n"},
        {"status --help", 0, true, "Show pairing state, config path and capture capabilities"},
        {"help link begin", 0, true, "Start linking: prints the page to open in the browser"},
        {"link help finish", 0, true, "read from standard input"},
        {"link begin -h", 0, true, "--name <NAME>"},
        {"link", 2, false, "  confirm  Confirm the account in the launcher"},
        {"--api x update", 2, false, "  check\n"},
        {"autostart", 2, false, "  disable\n"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_line(c.line);
        ASSERT_TRUE(std::holds_alternative<Exit>(parsed)) << c.line;
        const auto& exit = std::get<Exit>(parsed);
        EXPECT_EQ(exit.code, c.code) << c.line;
        const std::string& shown = c.on_stdout ? exit.out : exit.err;
        const std::string& other = c.on_stdout ? exit.err : exit.out;
        EXPECT_NE(shown.find(c.expected), std::string::npos) << c.line << "\n" << shown;
        EXPECT_TRUE(other.empty()) << c.line;
    }
}

std::string help_of(std::string_view line) { return std::get<Exit>(parse_line(line)).out; }

TEST(CliTest, TopHelpListsCommandsInOrderWithoutTheHiddenOne) {
    std::string help = help_of("--help");
    EXPECT_EQ(help.find("display-helper"), std::string::npos);
    std::size_t at = 0;
    for (std::string_view name : {"setup", "pair", "link", "update", "unlink", "run", "status", "settings", "bench",
                                  "unpair", "autostart", "controller-check", "help"}) {
        auto found = help.find(fmt::format("\n  {} ", name), at);
        ASSERT_NE(found, std::string::npos) << name << "\n" << help;
        at = found;
    }
    EXPECT_NE(help.find("Print this message or the help of the given subcommand(s)"), std::string::npos);
    EXPECT_NE(help.find("Override the backend URL (default: https://quillmarsh.app, or the saved value)"),
              std::string::npos);
    EXPECT_NE(help.find("[env: QUILLMARSH_API=]"), std::string::npos);
    EXPECT_NE(help.find("  -V, --version"), std::string::npos);
}

TEST(CliTest, CommandHelpTexts) {
    EXPECT_NE(help_of("pair --help").find("One line of JSON for the apps: {\"ok\":true,\u2026} or "
                                          "{\"ok\":false,\"reason\":\u2026,\"error\":\u2026}"),
              std::string::npos);
    EXPECT_NE(help_of("unlink --help").find("One line of JSON for the apps: {\"ok\":true,\"removedFromAccount\":\u2026}"),
              std::string::npos);
    std::string controller = help_of("controller-check --help");
    EXPECT_NE(controller.find("[KIND]  \"xbox\" or \"ps\" [default: xbox]"), std::string::npos) << controller;
    std::string settings = help_of("settings --help");
    EXPECT_NE(settings.find("Usage: quillmarsh-host settings [OPTIONS] --encoder <ENCODER> --fps <FPS> --bitrate <BITRATE>"),
              std::string::npos)
        << settings;
    EXPECT_NE(settings.find("[possible values: auto, hardware, software]"), std::string::npos);
    EXPECT_NE(settings.find("--api <API>"), std::string::npos);
    EXPECT_EQ(settings.find("--version"), std::string::npos);
    std::string bench = help_of("bench --help");
    EXPECT_NE(bench.find("--max-height <MAX_HEIGHT>"), std::string::npos);
    EXPECT_NE(bench.find("[default: 1080]"), std::string::npos);
    std::string run = help_of("run --help");
    EXPECT_NE(run.find("Log to a file instead of the console (autostart on Windows has no console)"), std::string::npos);
}

TEST(CliTest, JsonRequested) {
    EXPECT_TRUE(json_requested(accepted("status --json")));
    EXPECT_TRUE(json_requested(accepted("link finish --json")));
    EXPECT_TRUE(json_requested(accepted("pair X --json --run")));
    EXPECT_FALSE(json_requested(accepted("status")));
    EXPECT_FALSE(json_requested(accepted("autostart status")));
    EXPECT_FALSE(json_requested(accepted("")));
}

}  // namespace
}  // namespace quillmarsh::host::cli
