#include "quillmarsh/cli/parser.hpp"

#include <algorithm>
#include <charconv>
#include <expected>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::cli {
namespace {

constexpr std::string_view kHelpCommand = "help";

std::string option_usage(const OptionDef& option) {
    if (option.type == ValueType::Flag) return "--" + option.name;
    return fmt::format("--{} <{}>", option.name, option.value_name);
}

// A whole number, or the integer parser's reason for refusing the text.
std::expected<std::uint64_t, std::string_view> parse_unsigned(std::string_view text) {
    if (text.empty()) return std::unexpected("cannot parse integer from empty string");
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::unexpected("invalid digit found in string");
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        return std::unexpected("number too large to fit in target type");
    }
    return value;
}

// A next argument that looks like an option is not taken as a value; "-1" is (and fails its check).
bool looks_like_option(std::string_view arg) {
    return arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9');
}

class Parser {
public:
    Parser(const CommandDef& top, std::span<const std::string> args, const Environment& env)
        : top_(top), args_(args), env_(env), chain_{&top} {}

    std::variant<Matches, Exit> run() {
        for (index_ = 0; index_ < args_.size(); ++index_) {
            const std::string& arg = args_[index_];
            std::optional<Exit> exit;
            if (!options_ended_ && arg == "--") {
                options_ended_ = true;
            } else if (!options_ended_ && arg.starts_with("--")) {
                exit = long_option(arg);
            } else if (!options_ended_ && looks_like_option(arg)) {
                exit = short_option(arg);
            } else {
                exit = plain_argument(arg);
            }
            if (exit) return std::move(*exit);
        }
        if (auto exit = finish()) return std::move(*exit);
        return std::move(matches_);
    }

private:
    const CommandDef& current() const { return *chain_.back(); }

    Exit refuse(const std::string& message) const {
        return Exit{2, "",
                    fmt::format("error: {}\n\n{}\nFor more information, try '--help'.\n", message,
                                render_usage(top_, matches_.path))};
    }

    Exit help_page() const { return Exit{0, render_help(top_, matches_.path), ""}; }

    const OptionDef* find_option(std::string_view name) const {
        for (const OptionDef* option : accepted_options(chain_)) {
            if (option->name == name) return option;
        }
        return nullptr;
    }

    std::optional<Exit> long_option(const std::string& arg) {
        std::string_view body = std::string_view(arg).substr(2);
        std::optional<std::string> inline_value;
        if (auto equals = body.find('='); equals != std::string_view::npos) {
            inline_value = std::string(body.substr(equals + 1));
            body = body.substr(0, equals);
        }
        if (!inline_value && body == "help") return help_page();
        if (!inline_value && body == "version" && !current().version.empty()) return version();

        const OptionDef* option = find_option(body);
        if (option == nullptr) return refuse(fmt::format("unexpected argument '{}' found", printable(arg)));
        if (matches_.values.contains(option->name)) {
            return refuse(fmt::format("the argument '{}' cannot be used multiple times", option_usage(*option)));
        }
        if (option->type == ValueType::Flag) {
            if (inline_value) {
                return refuse(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                          printable(*inline_value), option_usage(*option)));
            }
            matches_.values.emplace(option->name, true);
            given_.push_back(option);
            return std::nullopt;
        }
        if (!inline_value) {
            if (index_ + 1 >= args_.size() || looks_like_option(args_[index_ + 1])) {
                return refuse(
                    fmt::format("a value is required for '{}' but none was supplied", option_usage(*option)));
            }
            inline_value = args_[++index_];
        }
        auto value = check_value(*option, *inline_value);
        if (!value) return refuse(value.error());
        matches_.values.emplace(option->name, std::move(*value));
        given_.push_back(option);
        return std::nullopt;
    }

    std::optional<Exit> short_option(const std::string& arg) {
        if (arg == "-h") return help_page();
        if (arg == "-V" && !current().version.empty()) return version();
        return refuse(fmt::format("unexpected argument '{}' found", printable(arg)));
    }

    std::optional<Exit> plain_argument(const std::string& arg) {
        const CommandDef& command = current();
        if (!command.subcommands.empty()) {
            if (arg == kHelpCommand) return help_command();
            auto sub = std::find_if(command.subcommands.begin(), command.subcommands.end(),
                                    [&](const CommandDef& c) { return c.name == arg; });
            if (sub == command.subcommands.end()) {
                return refuse(fmt::format("unrecognized subcommand '{}'", printable(arg)));
            }
            chain_.push_back(&*sub);
            matches_.path.push_back(sub->name);
            named_at_ = index_;
            return std::nullopt;
        }
        if (command.positional && !matches_.positional) {
            if (!is_valid_utf8(arg)) {
                return refuse(fmt::format("invalid UTF-8 was detected in <{}>", command.positional->value_name));
            }
            matches_.positional = arg;
            return std::nullopt;
        }
        return refuse(fmt::format("unexpected argument '{}' found", printable(arg)));
    }

    // "help a b": the help of the command that the names after it reach from here.
    std::optional<Exit> help_command() {
        for (++index_; index_ < args_.size(); ++index_) {
            const std::string& name = args_[index_];
            const auto& subs = current().subcommands;
            auto sub = std::find_if(subs.begin(), subs.end(), [&](const CommandDef& c) { return c.name == name; });
            if (sub == subs.end()) return refuse(fmt::format("unrecognized subcommand '{}'", printable(name)));
            chain_.push_back(&*sub);
            matches_.path.push_back(sub->name);
        }
        return help_page();
    }

    Exit version() const { return Exit{0, fmt::format("{} {}\n", top_.name, top_.version), ""}; }

    std::expected<Value, std::string> check_value(const OptionDef& option, const std::string& text) const {
        auto invalid = [&](std::string_view why) {
            return std::unexpected(
                fmt::format("invalid value '{}' for '{}': {}", printable(text), option_usage(option), why));
        };
        switch (option.type) {
            case ValueType::Flag: break;
            case ValueType::Path: return Value(text);
            case ValueType::Text:
                if (!is_valid_utf8(text)) {
                    return std::unexpected(fmt::format("invalid UTF-8 was detected in '{}'", option_usage(option)));
                }
                if (option.check) {
                    if (auto reason = option.check(text)) return invalid(*reason);
                }
                return Value(text);
            case ValueType::Unsigned: {
                auto number = parse_unsigned(text);
                if (!number) return invalid(number.error());
                if (*number < option.min || *number > option.max) {
                    return invalid(fmt::format("{} is not in {}..={}", text, option.min, option.max));
                }
                return Value(*number);
            }
            case ValueType::Word:
                if (std::find(option.words.begin(), option.words.end(), text) == option.words.end()) {
                    return invalid(fmt::format("the possible values are {}", fmt::join(option.words, ", ")));
                }
                return Value(text);
        }
        return Value(true);
    }

    // Options given on the command line together with one they may not be used with.
    std::optional<Exit> conflict() const {
        for (const OptionDef* option : given_) {
            for (const std::string& other : option->conflicts) {
                if (other.empty()) {
                    if (matches_.positional && current().positional) {
                        return refuse(fmt::format("the argument '{}' cannot be used with '[{}]'", option_usage(*option),
                                                  current().positional->value_name));
                    }
                    continue;
                }
                auto found = std::find_if(given_.begin(), given_.end(), [&](const OptionDef* o) { return o->name == other; });
                if (found != given_.end()) {
                    return refuse(fmt::format("the argument '{}' cannot be used with '{}'", option_usage(*option),
                                              option_usage(**found)));
                }
            }
        }
        return std::nullopt;
    }

    std::optional<Exit> finish() {
        if (auto exit = conflict()) return exit;
        const CommandDef& command = current();
        if (command.subcommand_required) {
            if (named_at_ + 1 == args_.size()) return Exit{2, "", render_help(top_, matches_.path)};
            return refuse(fmt::format("'{}' requires a subcommand but one was not provided", command_line_name()));
        }
        std::vector<std::string> missing;
        for (const OptionDef* option : accepted_options(chain_)) {
            if (matches_.values.contains(option->name)) continue;
            if (auto fallback = environment_value(*option)) {
                auto value = check_value(*option, *fallback);
                if (!value) return refuse(value.error());
                matches_.values.emplace(option->name, std::move(*value));
            } else if (option->default_value) {
                auto value = check_value(*option, *option->default_value);
                if (value) matches_.values.emplace(option->name, std::move(*value));
            } else if (option->required) {
                missing.push_back(option_usage(*option));
            } else if (option->type == ValueType::Flag) {
                matches_.values.emplace(option->name, false);
            }
        }
        if (command.positional && !matches_.positional) {
            if (command.positional->default_value) {
                matches_.positional = command.positional->default_value;
            } else if (command.positional->required) {
                missing.push_back(fmt::format("<{}>", command.positional->value_name));
            }
        }
        if (!missing.empty()) {
            return refuse(fmt::format("the following required arguments were not provided:\n  {}",
                                      fmt::join(missing, "\n  ")));
        }
        return std::nullopt;
    }

    std::optional<std::string> environment_value(const OptionDef& option) const {
        if (option.env.empty() || !env_) return std::nullopt;
        auto value = env_(option.env);
        // An empty variable counts as unset: an empty value is never a usable setting.
        if (value && value->empty()) return std::nullopt;
        return value;
    }

    std::string command_line_name() const {
        std::string name = top_.name;
        for (const auto& part : matches_.path) name += " " + part;
        return name;
    }

    // Arguments are echoed in error texts; bytes that are not UTF-8 are shown as U+FFFD.
    static std::string printable(std::string_view text) { return lossy_utf8(text); }

    const CommandDef& top_;
    std::span<const std::string> args_;
    const Environment& env_;
    std::vector<const CommandDef*> chain_;
    Matches matches_;
    std::vector<const OptionDef*> given_;
    std::size_t index_ = 0;
    std::size_t named_at_ = 0;
    bool options_ended_ = false;
};

}  // namespace

bool Matches::flag(std::string_view name) const {
    auto found = values.find(name);
    return found != values.end() && std::holds_alternative<bool>(found->second) && std::get<bool>(found->second);
}

std::optional<std::string> Matches::text(std::string_view name) const {
    auto found = values.find(name);
    if (found == values.end() || !std::holds_alternative<std::string>(found->second)) return std::nullopt;
    return std::get<std::string>(found->second);
}

std::optional<std::uint64_t> Matches::number(std::string_view name) const {
    auto found = values.find(name);
    if (found == values.end() || !std::holds_alternative<std::uint64_t>(found->second)) return std::nullopt;
    return std::get<std::uint64_t>(found->second);
}

std::vector<const CommandDef*> command_chain(const CommandDef& top, std::span<const std::string> path) {
    std::vector<const CommandDef*> chain{&top};
    for (const auto& name : path) {
        const auto& subs = chain.back()->subcommands;
        auto sub = std::find_if(subs.begin(), subs.end(), [&](const CommandDef& c) { return c.name == name; });
        if (sub == subs.end()) return {};
        chain.push_back(&*sub);
    }
    return chain;
}

std::vector<const OptionDef*> accepted_options(std::span<const CommandDef* const> chain) {
    std::vector<const OptionDef*> options;
    if (chain.empty()) return options;
    for (const auto& option : chain.back()->options) options.push_back(&option);
    for (std::size_t level = chain.size() - 1; level-- > 0;) {
        for (const auto& option : chain[level]->options) {
            if (option.global) options.push_back(&option);
        }
    }
    return options;
}

std::variant<Matches, Exit> parse(const CommandDef& top, std::span<const std::string> args, const Environment& env) {
    return Parser(top, args, env).run();
}

}  // namespace quillmarsh::cli
