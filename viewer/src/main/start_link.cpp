#include "main/start_link.hpp"

#include "main/link_intake.hpp"
#include "quillmarsh/url/url.hpp"

namespace quillmarsh::viewer::main {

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
    // Parsed as a browser would, so that a bad host fails here and not at the connection; then dropped.
    if (auto url = url::parse(grant->realtime_url); !url) return fail(std::move(url.error()).context("invalid realtime URL"));
    return grant;
}

}  // namespace quillmarsh::viewer::main
