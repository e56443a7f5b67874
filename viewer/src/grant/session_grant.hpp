#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/json/write.hpp"

namespace quillmarsh::viewer::grant {

// A relay server of the account; STUN servers never come with a grant.
struct IceServer {
    std::vector<std::string> urls;  // 1 to 8, each "turn:" or "turns:"
    std::string username;
    std::string credential;

    friend bool operator==(const IceServer&, const IceServer&) = default;
};

enum class HostPlatform { Windows, Macos, Linux };

// Everything one session with one computer needs: the host's channel, the ticket sealed for this
// session, the signal key, the realtime service and the relays.
struct SessionGrant {
    std::string device_id;
    std::string name;
    std::string session_id;
    std::string channel;
    std::string ticket;
    std::string key;
    std::string realtime_url;
    std::string anon_key;
    std::vector<IceServer> ice_servers;
    std::optional<HostPlatform> platform;

    friend bool operator==(const SessionGrant&, const SessionGrant&) = default;
};

inline constexpr std::size_t kMostIceServers = 4;
inline constexpr std::size_t kMostIceUrls = 8;

std::optional<HostPlatform> parse_host_platform(std::string_view text);
std::string_view host_platform_text(HostPlatform platform);

bool is_turn_url(const json::Value& value);
std::optional<IceServer> read_ice_server(const json::Value& element);
// Never fails: an unreadable text or entry is left out.
std::vector<IceServer> read_ice_server_list(std::string_view text);
// {"urls":[...],"username":"...","credential":"..."}
void write_ice_server(json::Writer& writer, const IceServer& server);
std::string write_ice_server_list(const std::vector<IceServer>& servers);

// The account service's answer to a session request; a refusal has no text anyone sees.
Result<SessionGrant> read_session_grant(const json::Value& answer, std::string session_id);

}  // namespace quillmarsh::viewer::grant
