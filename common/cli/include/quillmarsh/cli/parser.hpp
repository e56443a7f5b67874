#pragma once

// A small table-driven command-line parser: long options at any depth, global options inherited by
// every subcommand, environment fallbacks, value checks, hidden options, conflicts, defaults and
// generated help pages.

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmarsh::cli {

enum class ValueType {
    Flag,  // no value: true when present
    Text,  // valid UTF-8
    Path,  // any bytes
    Unsigned,
    Word,  // one of `words`, exactly
};

struct OptionDef {
    std::string name;  // the long name without its dashes
    ValueType type = ValueType::Flag;
    std::string value_name;
    std::string help;
    bool required = false;
    std::optional<std::string> default_value;  // read like a given value
    std::uint64_t min = 0;
    std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::string> words;
    std::string env;      // environment fallback, read when the command line is parsed
    bool global = false;  // accepted and listed on every command below the one declaring it
    bool hidden = false;  // parsed, but left out of the help page
    // Options (by name) that may not be given together with this one; "" names the positional.
    std::vector<std::string> conflicts;
    // A further check of a Text value: the reason it is refused, or nothing.
    std::function<std::optional<std::string>(const std::string&)> check;
};

struct PositionalDef {
    std::string value_name;
    std::string help;
    bool required = false;
    std::optional<std::string> default_value;
};

struct CommandDef {
    std::string name;
    std::string about;
    std::string version;  // offers -V/--version when set
    bool hidden = false;
    std::vector<OptionDef> options;
    std::optional<PositionalDef> positional;
    std::vector<CommandDef> subcommands;
    bool subcommand_required = false;
};

using Value = std::variant<bool, std::uint64_t, std::string>;

// What an accepted command line holds: the chosen command path below the top and every value,
// given, defaulted or taken from the environment.
struct Matches {
    std::vector<std::string> path;
    std::map<std::string, Value, std::less<>> values;
    std::optional<std::string> positional;

    bool flag(std::string_view name) const;
    std::optional<std::string> text(std::string_view name) const;
    std::optional<std::uint64_t> number(std::string_view name) const;
};

// The parse ends the process: help, version, or a refusal; the texts to print and the exit code.
struct Exit {
    int code = 0;
    std::string out;
    std::string err;
};

using Environment = std::function<std::optional<std::string>(const std::string& name)>;

std::variant<Matches, Exit> parse(const CommandDef& top, std::span<const std::string> args, const Environment& env);

// The commands from the top down to the one `path` names; empty when a name is unknown.
std::vector<const CommandDef*> command_chain(const CommandDef& top, std::span<const std::string> path);
// The options a command accepts: its own, then the global ones of the commands above it.
std::vector<const OptionDef*> accepted_options(std::span<const CommandDef* const> chain);

// The help page of the command reached by `path` (names below the top) and its usage line.
std::string render_help(const CommandDef& top, std::span<const std::string> path);
std::string render_usage(const CommandDef& top, std::span<const std::string> path);

}  // namespace quillmarsh::cli
