// Arbitrary argument lists (NUL-separated): the parser accepts, or ends with help (0) on standard
// output or a refusal (2) on standard error, and what it prints is always valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/cli.hpp"
#include "quillmarsh/cli/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh::host::cli;
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back() += static_cast<char>(data[i]);
        }
    }
    auto env = [](const std::string& name) -> std::optional<std::string> {
        if (name == kApiVariable) return std::string("http://127.0.0.1:1");
        return std::nullopt;
    };
    auto parsed = parse_command_line(args, env);
    if (auto* cli = std::get_if<Cli>(&parsed)) {
        if (!cli->api) std::abort();  // the command line or the environment always names one
        return 0;
    }
    const auto& exit = std::get<Exit>(parsed);
    bool help = exit.code == 0 && !exit.out.empty() && exit.err.empty();
    bool refusal = exit.code == 2 && exit.out.empty() && !exit.err.empty();
    if (!help && !refusal) std::abort();
    if (!is_valid_utf8(exit.out) || !is_valid_utf8(exit.err)) std::abort();
    return 0;
}
