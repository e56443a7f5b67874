#include "startup/cli.hpp"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

namespace quillmarsh::host::cli {
namespace {

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

OptionDef flag(std::string name, std::string help = "") {
    return OptionDef{.name = std::move(name), .type = ValueType::Flag, .help = std::move(help)};
}

OptionDef text(std::string name, std::string value_name, std::string help = "") {
    return OptionDef{.name = std::move(name), .type = ValueType::Text, .value_name = std::move(value_name),
                     .help = std::move(help)};
}

OptionDef number(std::string name, std::string value_name, std::uint64_t min = 0, std::uint64_t max = kU32Max) {
    return OptionDef{.name = std::move(name), .type = ValueType::Unsigned, .value_name = std::move(value_name),
                     .min = min, .max = max};
}

OptionDef with_help(OptionDef option, std::string help) {
    option.help = std::move(help);
    return option;
}

OptionDef with_default(OptionDef option, std::string value) {
    option.default_value = std::move(value);
    return option;
}

OptionDef required(OptionDef option) {
    option.required = true;
    return option;
}

CommandDef command(std::string name, std::string about, std::vector<OptionDef> options = {}) {
    return CommandDef{.name = std::move(name), .about = std::move(about), .options = std::move(options)};
}

CommandDef json_only(std::string name, std::string about = "") {
    return command(std::move(name), std::move(about), {flag("json")});
}

CommandDef with_subcommands(CommandDef parent, std::vector<CommandDef> subcommands) {
    parent.subcommands = std::move(subcommands);
    parent.subcommand_required = true;
    return parent;
}

std::vector<CommandDef> commands() {
    std::vector<CommandDef> list;
    list.push_back(command(
        "setup", "Pair if needed, enable autostart and start the agent in the background",
        {text("code", "CODE", "Pairing code; asked for interactively when omitted and not yet paired"),
         flag("no-prompt", "Fail instead of asking for a code (used by the Windows installer)"),
         flag("force", "Ask for a new code even if this computer is already paired")}));

    CommandDef pair = command("pair", "Claim this computer with the six-character code from the dashboard",
                              {flag("run", "Start streaming right after pairing"),
                               flag("json", "One line of JSON for the apps: {\"ok\":true,\u2026} or "
                                            "{\"ok\":false,\"reason\":\u2026,\"error\":\u2026}")});
    pair.positional = PositionalDef{.value_name = "CODE", .required = true};
    list.push_back(std::move(pair));

    list.push_back(with_subcommands(
        command("link", "Link this computer to your account by signing in in the browser"),
        {command("begin", "Start linking: prints the page to open in the browser",
                 {text("name", "NAME", "The computer's name in the account (default: this computer's name)"),
                  flag("json")}),
         json_only("finish",
                   "Finish with the quillmarsh-host://link link the browser handed over, read from standard input "
                   "(never an argument: other programs can read those)"),
         json_only("confirm", "Confirm the account in the launcher; the pending device id is read from stdin"),
         json_only("cancel", "Forget an attempt that was started and not finished")}));

    list.push_back(with_subcommands(command("update", "Check for and download signed desktop app updates"),
                                    {json_only("check"), json_only("later"), json_only("download")}));

    list.push_back(command("unlink", "Remove this computer from your account, and the pairing here",
                           {flag("json",
                                 "One line of JSON for the apps: {\"ok\":true,\"removedFromAccount\":\u2026}")}));

    CommandDef display_helper =
        command("display-helper", "Internal: owns a session's virtual display (started by the host on macOS)");
    display_helper.hidden = true;
    list.push_back(std::move(display_helper));

    list.push_back(command(
        "run", "Stay online and accept viewers",
        {with_help(number("fps", "FPS"), "Maximum frames per second to encode"),
         with_help(number("bitrate", "BITRATE"), "Maximum bitrate in kbit/s"),
         flag("background", "Log to a file instead of the console (autostart on Windows has no console)")}));

    list.push_back(command("status", "Show pairing state, config path and capture capabilities",
                           {flag("json", "Machine-readable status, without requesting screen capture permissions")}));

    OptionDef encoder{.name = "encoder", .type = ValueType::Word, .value_name = "ENCODER", .required = true};
    for (const auto& [preference, name] : config::kEncoderPreferenceNames) encoder.words.emplace_back(name);
    OptionDef match_display{.name = "match-display", .type = ValueType::Word, .value_name = "MATCH_DISPLAY",
                            .help = "Give the desktop each viewer's screen size (default on)",
                            .words = {"true", "false"}};
    list.push_back(command("settings",
                           "Save advanced stream limits without changing pairing. Takes effect on host restart",
                           {encoder, required(number("fps", "FPS", 1, 120)),
                            required(number("bitrate", "BITRATE", 500, 200000)), match_display}));

    list.push_back(command(
        "bench", "Capture and encode locally for a few seconds and report the achieved frame rate",
        {with_default(number("fps", "FPS"), "60"), with_default(number("max-height", "MAX_HEIGHT"), "1080"),
         with_default(number("bitrate", "BITRATE"), "20000"),
         with_default(number("seconds", "SECONDS", 0, std::numeric_limits<std::uint64_t>::max()), "5"),
         with_default(text("monitor", "MONITOR",
                           "Display to capture: its number from `status` (0 is the primary), or `all` for every "
                           "display in one picture"),
                      "0"),
         flag("steady", "Encode at the target frame rate even while the desktop is still (encoder load)"),
         OptionDef{.name = "png", .type = ValueType::Path, .value_name = "PNG",
                   .help = "Save the last captured picture as a PNG, scaled to at most 1600 px wide"},
         flag("hevc", "Encode H.265 where the hardware supports it, as for a viewer that negotiated it")}));

    list.push_back(command("unpair",
                           "Forget the pairing on this computer only (the device stays listed in the dashboard "
                           "until removed there; `unlink` removes it from the account too)"));

    list.push_back(with_subcommands(
        command("autostart", "Start the agent automatically at login (launchd / Run key / systemd user unit)"),
        {command("enable", ""), command("disable", ""), command("status", "")}));

    CommandDef controller_check =
        command("controller-check",
                "Plugs a virtual controller in and presses its buttons and sticks one after the other: the Mac "
                "app's `--check-controllers` starts this and reads the controller");
    controller_check.positional =
        PositionalDef{.value_name = "KIND", .help = "\"xbox\" or \"ps\"", .default_value = "xbox"};
    list.push_back(std::move(controller_check));
    return list;
}

std::uint32_t u32(const Matches& m, std::string_view name) { return static_cast<std::uint32_t>(*m.number(name)); }

std::optional<std::uint32_t> optional_u32(const Matches& m, std::string_view name) {
    if (auto value = m.number(name)) return static_cast<std::uint32_t>(*value);
    return std::nullopt;
}

Link link_from(const Matches& m) {
    const std::string& step = m.path.at(1);
    bool json = m.flag("json");
    if (step == "begin") return Link{Link::Begin{m.text("name"), json}};
    if (step == "finish") return Link{Link::Finish{json}};
    if (step == "confirm") return Link{Link::Confirm{json}};
    return Link{Link::Cancel{json}};
}

Update update_from(const Matches& m) {
    const std::string& step = m.path.at(1);
    bool json = m.flag("json");
    if (step == "check") return Update{Update::Check{json}};
    if (step == "later") return Update{Update::Later{json}};
    return Update{Update::Download{json}};
}

Autostart autostart_from(const Matches& m) {
    const std::string& step = m.path.at(1);
    if (step == "enable") return Autostart{Autostart::Enable{}};
    if (step == "disable") return Autostart{Autostart::Disable{}};
    return Autostart{Autostart::Status{}};
}

Command command_from(const Matches& m) {
    const std::string& name = m.path.front();
    if (name == "setup") return Setup{m.text("code"), m.flag("no-prompt"), m.flag("force")};
    if (name == "pair") return Pair{*m.positional, m.flag("run"), m.flag("json")};
    if (name == "link") return link_from(m);
    if (name == "update") return update_from(m);
    if (name == "unlink") return Unlink{m.flag("json")};
    if (name == "display-helper") return DisplayHelper{};
    if (name == "run") return Run{optional_u32(m, "fps"), optional_u32(m, "bitrate"), m.flag("background")};
    if (name == "status") return Status{m.flag("json")};
    if (name == "settings") {
        std::optional<bool> match_display;
        if (auto value = m.text("match-display")) match_display = *value == "true";
        return Settings{*config::parse_encoder_preference(*m.text("encoder")), u32(m, "fps"), u32(m, "bitrate"),
                        match_display};
    }
    if (name == "bench") {
        std::optional<std::filesystem::path> png;
        if (auto value = m.text("png")) png = std::filesystem::path(*value);
        return Bench{u32(m, "fps"), u32(m, "max-height"), u32(m, "bitrate"), *m.number("seconds"),
                     *m.text("monitor"), m.flag("steady"), png, m.flag("hevc")};
    }
    if (name == "unpair") return Unpair{};
    if (name == "autostart") return autostart_from(m);
    return ControllerCheck{*m.positional};
}

void write_all(std::FILE* stream, const std::string& text) {
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

}  // namespace

CommandDef host_command_line() {
    OptionDef api = text(
        "api", "API", fmt::format("Override the backend URL (default: {}, or the saved value)", config::kDefaultApiBase));
    api.env = std::string(kApiVariable);
    api.global = true;
    return CommandDef{.name = std::string(kProgramName), .about = "Quillmarsh host agent",
                      .version = std::string(kVersion), .options = {api}, .subcommands = commands()};
}

std::variant<Cli, Exit> parse_command_line(std::span<const std::string> args, const Environment& env) {
    auto parsed = parse(host_command_line(), args, env);
    if (auto* exit = std::get_if<Exit>(&parsed)) return std::move(*exit);
    const auto& matches = std::get<Matches>(parsed);
    Cli cli{.api = matches.text("api")};
    if (!matches.path.empty()) cli.command = command_from(matches);
    return cli;
}

Cli parse_cli(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto env = [](const std::string& name) -> std::optional<std::string> {
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    auto parsed = parse_command_line(args, env);
    if (auto* cli = std::get_if<Cli>(&parsed)) return std::move(*cli);
    const auto& exit = std::get<Exit>(parsed);
    write_all(stdout, exit.out);
    write_all(stderr, exit.err);
    std::exit(exit.code);
}

bool json_requested(const Cli& cli) {
    if (!cli.command) return false;
    auto json_of = [](const auto& step) {
        if constexpr (requires { step.json; }) {
            return step.json;
        } else {
            return false;
        }
    };
    return std::visit(
        [&](const auto& command) -> bool {
            if constexpr (requires { command.action; }) {
                return std::visit(json_of, command.action);
            } else {
                return json_of(command);
            }
        },
        *cli.command);
}

}  // namespace quillmarsh::host::cli
