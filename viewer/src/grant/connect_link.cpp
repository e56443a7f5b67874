#include "grant/connect_link.hpp"

#include <fmt/format.h>

#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::viewer::grant {

std::string write_connect_link(const SessionGrant& grant) {
    url::Url link{.scheme = "quillmarsh", .host = "connect"};
    link.append_query_pair("device", grant.device_id);
    link.append_query_pair("name", grant.name);
    link.append_query_pair("channel", grant.channel);
    link.append_query_pair("session", grant.session_id);
    link.append_query_pair("ticket", grant.ticket);
    link.append_query_pair("key", grant.key);
    link.append_query_pair("rt", grant.realtime_url);
    link.append_query_pair("anon", grant.anon_key);
    if (grant.platform) link.append_query_pair("platform", host_platform_text(*grant.platform));
    if (!grant.ice_servers.empty()) link.append_query_pair("ice", write_ice_server_list(grant.ice_servers));
    return link.text();
}

Result<std::string> link_query_value(const url::Url& link, std::string_view key) {
    for (auto& [name, value] : url::query_pairs(link.query.value_or(""))) {
        if (cli::lossy_utf8(name) == key) return cli::lossy_utf8(value);
    }
    return fail(fmt::format("link is missing `{}`", key));
}

Result<SessionGrant> parse_connect_link(std::string_view text) {
    auto link = url::parse(text);
    if (!link) return fail(std::move(link.error()).context("invalid link"));
    if (link->scheme != "quillmarsh" || link->host != "connect") return fail("not a Quillmarsh connect link");
    SessionGrant grant;
    auto device = link_query_value(*link, "device");
    if (!device) return fail(std::move(device.error()));
    grant.device_id = std::move(*device);
    grant.channel = link_query_value(*link, "channel").value_or("device:" + grant.device_id);
    grant.name = link_query_value(*link, "name").value_or("Host");
    struct Required {
        std::string_view key;
        std::string* field;
    } required[] = {{"session", &grant.session_id}, {"ticket", &grant.ticket}, {"key", &grant.key},
                    {"rt", &grant.realtime_url},  {"anon", &grant.anon_key}};
    for (const auto& r : required) {
        auto value = link_query_value(*link, r.key);
        if (!value) return fail(std::move(value.error()));
        *r.field = std::move(*value);
    }
    if (auto ice = link_query_value(*link, "ice")) grant.ice_servers = read_ice_server_list(*ice);
    if (auto platform = link_query_value(*link, "platform")) grant.platform = parse_host_platform(*platform);
    return grant;
}

}  // namespace quillmarsh::viewer::grant
