#pragma once

// The viewer's command line: at most one link and a handful of options.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "ports/session.hpp"
#include "quillmarsh/cli/parser.hpp"

namespace quillmarsh::viewer::main {

using ports::ViewerDisplay;

struct Cli {
    std::optional<std::string> link;
    bool link_stdin = false;
    bool home_grant_stdin = false;
    std::uint32_t fps = 120;
    std::uint32_t height = 2160;
    std::uint32_t bitrate_kbps = 100000;
    std::optional<std::uint64_t> headless;
    std::optional<std::string> dump;
    std::optional<std::uint64_t> probe;
    std::optional<std::string> bind;
    std::optional<ViewerDisplay> viewer_display;
    std::optional<std::string> selftest_decode;
};

cli::CommandDef build_viewer_cli();

// WIDTHxHEIGHT@SCALE@HZ, the numbers read the same in every locale.
std::expected<ViewerDisplay, std::string> parse_viewer_display(std::string_view text);

// The arguments after the program path; an Exit for help, version (code 0) or a refusal (code 2).
std::variant<Cli, cli::Exit> parse_viewer_command_line(std::span<const std::string> arguments);

}  // namespace quillmarsh::viewer::main
