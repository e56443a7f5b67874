#include "main/start_link.hpp"

#include "main/link_intake.hpp"

namespace quillmarsh::viewer::main {
namespace {

// An absolute URL starts with its scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
Result<void> check_absolute_url(std::string_view url) {
    const auto colon = url.find(':');
    const auto scheme = url.substr(0, colon);
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    bool ok = colon != std::string_view::npos && !scheme.empty() && letter(scheme[0]);
    for (char c : scheme) ok = ok && (letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
    if (!ok) return fail(Error("relative URL without a base").context("invalid realtime URL"));
    return {};
}

}  // namespace

Result<std::optional<std::string>> take_link(const Cli& cli, int stdin_fd) {
    if (cli.link_stdin || cli.home_grant_stdin) {
        auto line = read_link_line(stdin_fd);
        if (!line) return fail(std::move(line.error()));
        return std::optional<std::string>(std::move(*line));
    }
    if (cli.link) return cli.link;
    if (cli.headless || cli.probe) return fail("pass a quillmarsh:// connect link");
    return std::optional<std::string>();
}

Result<ports::SessionGrant> grant_from_link(const std::string& link, const Cli& cli, const ports::StartServices& services) {
    auto grant = services.parse_connect_link(link);
    if (!grant) return grant;
    if (!cli.home_grant_stdin) {
        grant = services.check_connect_link(std::move(*grant));
        if (!grant) return grant;
    }
    if (grant->session_id.size() > kMaxSessionIdBytes) return fail("session id too long");
    if (auto url = check_absolute_url(grant->realtime_url); !url) return fail(std::move(url.error()));
    return grant;
}

}  // namespace quillmarsh::viewer::main
