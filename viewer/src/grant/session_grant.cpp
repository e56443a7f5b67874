#include "grant/session_grant.hpp"

#include <fmt/format.h>

#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::viewer::grant {
namespace {

constexpr std::size_t kLongestTurnUrl = 256;
constexpr std::size_t kLongestIceSecret = 512;

const json::Value kNull;

// A member of a member, null when it or its parent is missing or not an object.
const json::Value& member(const json::Value& value, std::string_view name) {
    const json::Value* found = value.as_object() ? value.find(name) : nullptr;
    return found ? *found : kNull;
}

const std::string* nonempty_string(const json::Value& value) {
    const std::string* text = value.as_string();
    return text && !text->empty() ? text : nullptr;
}

const std::string* bounded_string(const json::Value& value, std::size_t longest) {
    const std::string* text = nonempty_string(value);
    return text && text->size() <= longest ? text : nullptr;
}

}  // namespace

std::optional<HostPlatform> parse_host_platform(std::string_view text) {
    if (text == "windows") return HostPlatform::Windows;
    if (text == "macos") return HostPlatform::Macos;
    if (text == "linux") return HostPlatform::Linux;
    return std::nullopt;
}

std::string_view host_platform_text(HostPlatform platform) {
    switch (platform) {
    case HostPlatform::Windows: return "windows";
    case HostPlatform::Macos: return "macos";
    case HostPlatform::Linux: return "linux";
    }
    return "windows";
}

bool is_turn_url(const json::Value& value) {
    const std::string* text = bounded_string(value, kLongestTurnUrl);
    return text && (text->starts_with("turn:") || text->starts_with("turns:"));
}

std::optional<IceServer> read_ice_server(const json::Value& element) {
    IceServer server;
    const json::Value& urls = member(element, "urls");
    auto keep = [&server](const json::Value& item) {
        if (server.urls.size() < kMostIceUrls && is_turn_url(item)) server.urls.push_back(*item.as_string());
    };
    if (const auto* items = urls.as_array()) {
        for (const auto& item : *items) keep(item);
    } else {
        keep(urls);
    }
    const std::string* username = bounded_string(member(element, "username"), kLongestIceSecret);
    const std::string* credential = bounded_string(member(element, "credential"), kLongestIceSecret);
    if (!username || !credential || server.urls.empty()) return std::nullopt;
    server.username = *username;
    server.credential = *credential;
    return server;
}

std::vector<IceServer> read_ice_server_list(std::string_view text) {
    std::vector<IceServer> servers;
    auto parsed = json::parse(text, json::kViewerLoose);
    if (!parsed || !parsed->as_array()) return servers;
    for (const auto& element : *parsed->as_array()) {
        if (servers.size() == kMostIceServers) break;
        if (auto server = read_ice_server(element)) servers.push_back(std::move(*server));
    }
    return servers;
}

void write_ice_server(json::Writer& writer, const IceServer& server) {
    writer.begin_object();
    writer.name("urls");
    writer.begin_array();
    for (const auto& url : server.urls) writer.string(url);
    writer.end_array();
    writer.name("username");
    writer.string(server.username);
    writer.name("credential");
    writer.string(server.credential);
    writer.end_object();
}

std::string write_ice_server_list(const std::vector<IceServer>& servers) {
    std::string out;
    json::Writer writer(out);
    writer.begin_array();
    for (const auto& server : servers) write_ice_server(writer, server);
    writer.end_array();
    return out;
}

Result<SessionGrant> read_session_grant(const json::Value& answer, std::string session_id) {
    SessionGrant grant{.session_id = std::move(session_id)};
    const json::Value& device = member(answer, "device");
    const std::string* id = nonempty_string(member(device, "id"));
    if (!id) return fail("the grant has no device id");
    grant.device_id = *id;
    const std::string* channel = member(answer, "channel").as_string();
    grant.channel = channel ? *channel : "device:" + grant.device_id;
    const std::string* name = member(device, "name").as_string();
    grant.name = name ? *name : "Computer";
    struct Required {
        std::string_view member;
        std::string_view inner;
        std::string* field;
    } required[] = {
        {"ticket", {}, &grant.ticket},
        {"key", {}, &grant.key},
        {"realtime", "url", &grant.realtime_url},
        {"realtime", "anonKey", &grant.anon_key},
    };
    for (const auto& r : required) {
        const json::Value& outer = member(answer, r.member);
        const std::string* text = nonempty_string(r.inner.empty() ? outer : member(outer, r.inner));
        if (!text) return fail(fmt::format("the grant has no usable {}", r.inner.empty() ? r.member : r.inner));
        *r.field = *text;
    }
    if (const json::Value* ice = answer.as_object() ? answer.find("iceServers") : nullptr) {
        std::string text;
        json::Writer writer(text);
        writer.value(*ice);
        grant.ice_servers = read_ice_server_list(text);
    }
    if (const std::string* platform = member(device, "platform").as_string()) {
        grant.platform = parse_host_platform(*platform);
    }
    return grant;
}

}  // namespace quillmarsh::viewer::grant
