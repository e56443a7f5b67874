#pragma once

// The host's command line: what each command accepts, and the record that parsing produces.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "config/config_defaults.hpp"
#include "quillmarsh/cli/parser.hpp"

namespace quillmarsh::host::cli {

// The table-driven parser is shared with the viewer.
using namespace quillmarsh::cli;

inline constexpr std::string_view kProgramName = "quillmarsh-host";
inline constexpr std::string_view kVersion = QUILLMARSH_HOST_VERSION;
inline constexpr std::string_view kApiVariable = "QUILLMARSH_API";

struct Setup {
    std::optional<std::string> code;
    bool no_prompt = false;
    bool force = false;
};

struct Pair {
    std::string code;
    bool run = false;
    bool json = false;
};

// The steps of the commands with subcommands; declared outside their command so that their member
// defaults are complete where the command's variant needs them.
struct LinkBegin {
    std::optional<std::string> name;
    bool json = false;
};
struct LinkFinish {
    bool json = false;
};
struct LinkConfirm {
    bool json = false;
};
struct LinkCancel {
    bool json = false;
};
struct UpdateCheck {
    bool json = false;
};
struct UpdateLater {
    bool json = false;
};
struct UpdateDownload {
    bool json = false;
};
struct AutostartEnable {};
struct AutostartDisable {};
struct AutostartStatus {};

struct Link {
    using Begin = LinkBegin;
    using Finish = LinkFinish;
    using Confirm = LinkConfirm;
    using Cancel = LinkCancel;
    std::variant<Begin, Finish, Confirm, Cancel> action;
};

struct Update {
    using Check = UpdateCheck;
    using Later = UpdateLater;
    using Download = UpdateDownload;
    std::variant<Check, Later, Download> action;
};

struct Unlink {
    bool json = false;
};

struct DisplayHelper {};

struct Run {
    std::optional<std::uint32_t> fps;
    std::optional<std::uint32_t> bitrate;
    bool background = false;
};

struct Status {
    bool json = false;
};

struct Settings {
    config::EncoderPreference encoder = config::EncoderPreference::Auto;
    std::uint32_t fps = 0;
    std::uint32_t bitrate = 0;
    std::optional<bool> match_display;
};

struct Bench {
    std::uint32_t fps = 60;
    std::uint32_t max_height = 1080;
    std::uint32_t bitrate = 20000;
    std::uint64_t seconds = 5;
    std::string monitor = "0";
    bool steady = false;
    std::optional<std::filesystem::path> png;
    bool hevc = false;
};

struct Unpair {};

struct Autostart {
    using Enable = AutostartEnable;
    using Disable = AutostartDisable;
    using Status = AutostartStatus;
    std::variant<Enable, Disable, Status> action;
};

struct ControllerCheck {
    std::string kind = "xbox";
};

// In help order.
using Command = std::variant<Setup, Pair, Link, Update, Unlink, DisplayHelper, Run, Status, Settings, Bench, Unpair,
                             Autostart, ControllerCheck>;

struct Cli {
    std::optional<std::string> api;
    std::optional<Command> command;
};

// The definition of the host's command line.
CommandDef host_command_line();

// The record of an accepted command line, or what to print and the exit code. `args` excludes the
// program's own path.
std::variant<Cli, Exit> parse_command_line(std::span<const std::string> args, const Environment& env);

// Parses the process's arguments and QUILLMARSH_API; help, version and refusals end the process here.
Cli parse_cli(int argc, char** argv);

// Whether the command's --json is set (which also sends log lines to standard error).
bool json_requested(const Cli& cli);

}  // namespace quillmarsh::host::cli
