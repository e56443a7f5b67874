#include "main/cli.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "logging/process_log.hpp"

namespace quillmarsh::viewer::main {
namespace {

using cli::OptionDef;
using cli::ValueType;

constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

OptionDef flag(std::string name, std::string help) {
    return OptionDef{.name = std::move(name), .type = ValueType::Flag, .help = std::move(help), .hidden = true};
}

OptionDef number(std::string name, std::string value_name, std::string help, std::uint64_t max,
                 std::optional<std::string> fallback = std::nullopt) {
    return OptionDef{.name = std::move(name), .type = ValueType::Unsigned, .value_name = std::move(value_name),
                     .help = std::move(help), .default_value = std::move(fallback), .max = max};
}

OptionDef path(std::string name, std::string value_name, std::string help) {
    return OptionDef{.name = std::move(name), .type = ValueType::Path, .value_name = std::move(value_name), .help = std::move(help)};
}

// A decimal number as the standard text-to-double conversion reads it, without the locale.
std::expected<double, std::string> parse_float(std::string_view piece) {
    if (piece.empty()) return std::unexpected("cannot parse float from empty string");
    std::string_view digits = piece;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty() || digits.starts_with('+') || (digits.starts_with('-') && piece.starts_with('+'))) {
        return std::unexpected("invalid float literal");
    }
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (end != digits.data() + digits.size()) return std::unexpected("invalid float literal");
    if (error == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small zero.
        const auto exponent = digits.find_first_of("eE");
        const bool tiny = exponent != std::string_view::npos && digits.substr(exponent + 1).starts_with('-');
        const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return digits.starts_with('-') ? -magnitude : magnitude;
    }
    if (error != std::errc()) return std::unexpected("invalid float literal");
    return value;
}

std::uint32_t saturated_u32(double value) {
    if (std::isnan(value) || value <= 0) return 0;
    if (value >= static_cast<double>(kU32Max)) return static_cast<std::uint32_t>(kU32Max);
    return static_cast<std::uint32_t>(value);
}

std::uint32_t u32(const cli::Matches& m, std::string_view name) { return static_cast<std::uint32_t>(*m.number(name)); }

}  // namespace

cli::CommandDef build_viewer_cli() {
    OptionDef home_grant = flag("home-grant-stdin", "A session grant the home window just requested through the account's app API");
    home_grant.conflicts = {"link-stdin", ""};
    OptionDef bind{.name = "bind", .type = ValueType::Text, .value_name = "BIND",
                   .help = "Development: bind ICE to this one local address (e.g. 127.0.0.1:0 behind the benchmark's UDP "
                           "proxy) instead of every interface",
                   .hidden = true};
    OptionDef display{.name = "viewer-display", .type = ValueType::Text, .value_name = "VIEWER_DISPLAY",
                      .help = "Development (headless): report this viewer screen to the host, as `WIDTHxHEIGHT@SCALE@HZ` "
                              "in points, e.g. `1470x956@2@60`",
                      .hidden = true};
    display.check = [](const std::string& text) -> std::optional<std::string> {
        auto parsed = parse_viewer_display(text);
        if (parsed) return std::nullopt;
        return parsed.error();
    };
    return cli::CommandDef{
        .name = "quillmarsh-client",
        .about = "Quillmarsh native viewer: low-latency streaming for games.",
        .version = std::string(logging::kVersion),
        .options =
            {
                flag("link-stdin", "The link arrives on standard input instead (the command line is readable by other "
                                   "programs). Protocol activation uses this handoff too"),
                home_grant,
                number("fps", "FPS", "Frame rate to ask for at most; the window also stays within its display's refresh rate",
                       kU32Max, "120"),
                number("height", "HEIGHT", "", kU32Max, "2160"),
                number("bitrate-kbps", "BITRATE_KBPS", "", kU32Max, "100000"),
                number("headless", "HEADLESS", "Receive without a window for this many seconds and print statistics",
                       std::numeric_limits<std::uint64_t>::max()),
                path("dump", "DUMP", "Headless: also write the received stream as Annex B H.264"),
                number("probe", "PROBE",
                       "Benchmark: signaling over stdin/stdout with the host's synthetic probe; measures for this many "
                       "seconds after a 4 s warm-up (scripts/benchmark-video-path)",
                       std::numeric_limits<std::uint64_t>::max()),
                bind,
                display,
                path("selftest-decode", "SELFTEST_DECODE", "Development: decode an Annex B file through the display path and exit"),
            },
        .positional = cli::PositionalDef{
            .value_name = "LINK",
            .help = "`quillmarsh://connect?...` link from the website (or `quillmarsh://signed-in?...`, the browser "
                    "finishing the app's sign-in). Without one: the home window"},
    };
}

std::expected<ViewerDisplay, std::string> parse_viewer_display(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t begin = 0;;) {
        const std::size_t end = text.find_first_of("x@", begin);
        pieces.push_back(text.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
        if (end == std::string_view::npos) break;
        begin = end + 1;
    }
    if (pieces.size() != 4) return std::unexpected("expected WIDTHxHEIGHT@SCALE@HZ");
    double numbers[4];
    for (std::size_t i = 0; i < 4; ++i) {
        auto parsed = parse_float(pieces[i]);
        if (!parsed) return std::unexpected(parsed.error());
        numbers[i] = *parsed;
    }
    return ViewerDisplay{saturated_u32(numbers[0]), saturated_u32(numbers[1]), numbers[2], saturated_u32(numbers[3])};
}

std::variant<Cli, cli::Exit> parse_viewer_command_line(std::span<const std::string> arguments) {
    static const cli::CommandDef definition = build_viewer_cli();
    auto parsed = cli::parse(definition, arguments, nullptr);
    if (auto* exit = std::get_if<cli::Exit>(&parsed)) return std::move(*exit);
    const auto& m = std::get<cli::Matches>(parsed);
    Cli out{.link = m.positional,
            .link_stdin = m.flag("link-stdin"),
            .home_grant_stdin = m.flag("home-grant-stdin"),
            .fps = u32(m, "fps"),
            .height = u32(m, "height"),
            .bitrate_kbps = u32(m, "bitrate-kbps"),
            .headless = m.number("headless"),
            .dump = m.text("dump"),
            .probe = m.number("probe"),
            .bind = m.text("bind"),
            .selftest_decode = m.text("selftest-decode")};
    if (auto text = m.text("viewer-display")) out.viewer_display = *parse_viewer_display(*text);
    return out;
}

}  // namespace quillmarsh::viewer::main
