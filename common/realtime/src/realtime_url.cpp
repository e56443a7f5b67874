#include "quillmarsh/realtime/realtime_url.hpp"

#include <fmt/format.h>

#include "quillmarsh/url/url.hpp"

namespace quillmarsh::realtime {

std::string WebsocketUrl::text() const {
    const bool bracket = host.find(':') != std::string::npos;
    return fmt::format("{}://{}{}{}:{}{}", scheme, bracket ? "[" : "", host, bracket ? "]" : "", port, target);
}

Result<WebsocketUrl> realtime_websocket_url(std::string_view text, std::string_view anon_key) {
    auto parsed = url::parse(text);
    if (!parsed) return fail(std::move(parsed.error()).context("invalid realtime URL"));
    std::string host = parsed->host.value_or("");
    // A special scheme with a host can become ws or wss; any other stays and is refused on connecting.
    if (parsed->special() && !host.empty()) parsed->scheme = parsed->scheme == "http" ? "ws" : "wss";
    parsed->append_query_pair("apikey", anon_key);
    parsed->append_query_pair("vsn", "1.0.0");
    if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
    const auto port = parsed->port ? parsed->port : url::default_port(parsed->scheme);
    return WebsocketUrl{.scheme = std::move(parsed->scheme),
                        .host = std::move(host),
                        .port = port.value_or(0),
                        .target = "/realtime/v1/websocket?" + *parsed->query};
}

}  // namespace quillmarsh::realtime
