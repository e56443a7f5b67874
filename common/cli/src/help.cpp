#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "quillmarsh/cli/parser.hpp"

namespace quillmarsh::cli {
namespace {

struct Row {
    std::string left;
    std::string right;
};

void append_section(std::string& page, std::string_view title, const std::vector<Row>& rows) {
    if (rows.empty()) return;
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.left.size());
    page += fmt::format("\n{}:\n", title);
    for (const auto& row : rows) {
        std::string line = row.right.empty() ? row.left : fmt::format("{:<{}}  {}", row.left, width, row.right);
        page += line + "\n";
    }
}

std::string option_left(const OptionDef& option) {
    if (option.type == ValueType::Flag) return "      --" + option.name;
    return fmt::format("      --{} <{}>", option.name, option.value_name);
}

std::string option_right(const OptionDef& option) {
    std::string text = option.help;
    auto add = [&](const std::string& note) { text += text.empty() ? note : " " + note; };
    if (option.default_value) add(fmt::format("[default: {}]", *option.default_value));
    if (!option.words.empty()) add(fmt::format("[possible values: {}]", fmt::join(option.words, ", ")));
    if (!option.env.empty()) add(fmt::format("[env: {}=]", option.env));
    return text;
}

std::string positional_usage(const PositionalDef& positional) {
    if (positional.required) return fmt::format("<{}>", positional.value_name);
    return fmt::format("[{}]", positional.value_name);
}

}  // namespace

std::string render_usage(const CommandDef& top, std::span<const std::string> path) {
    auto chain = command_chain(top, path);
    if (chain.empty()) return "";
    const CommandDef& command = *chain.back();
    std::string usage = "Usage: " + top.name;
    for (const auto& name : path) usage += " " + name;
    usage += " [OPTIONS]";
    for (const OptionDef* option : accepted_options(chain)) {
        if (!option->required) continue;
        usage += option->type == ValueType::Flag ? fmt::format(" --{}", option->name)
                                                 : fmt::format(" --{} <{}>", option->name, option->value_name);
    }
    if (command.positional) usage += " " + positional_usage(*command.positional);
    if (!command.subcommands.empty()) usage += command.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return usage + "\n";
}

std::string render_help(const CommandDef& top, std::span<const std::string> path) {
    auto chain = command_chain(top, path);
    if (chain.empty()) return "";
    const CommandDef& command = *chain.back();

    std::string page;
    if (!command.about.empty()) page += command.about + "\n\n";
    page += render_usage(top, path);

    std::vector<Row> commands;
    for (const auto& sub : command.subcommands) {
        if (!sub.hidden) commands.push_back({"  " + sub.name, sub.about});
    }
    if (!commands.empty()) {
        commands.push_back({"  help", "Print this message or the help of the given subcommand(s)"});
    }
    append_section(page, "Commands", commands);

    if (command.positional) {
        const PositionalDef& positional = *command.positional;
        std::string right = positional.help;
        if (positional.default_value) {
            right += (right.empty() ? "" : " ") + fmt::format("[default: {}]", *positional.default_value);
        }
        append_section(page, "Arguments", {{"  " + positional_usage(positional), right}});
    }

    std::vector<Row> options;
    for (const OptionDef* option : accepted_options(chain)) {
        if (option->hidden) continue;
        options.push_back({option_left(*option), option_right(*option)});
    }
    options.push_back({"  -h, --help", "Print help"});
    if (!command.version.empty()) options.push_back({"  -V, --version", "Print version"});
    append_section(page, "Options", options);
    return page;
}

}  // namespace quillmarsh::cli
