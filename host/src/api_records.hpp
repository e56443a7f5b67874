#pragma once

// The bodies the host sends to the agent endpoints and the answers it reads from them.

#include <optional>
#include <string>

#include "config.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::api {

inline constexpr std::string_view kAgentVersion = QUILLMARSH_HOST_VERSION;
inline constexpr std::string_view kPlatform = "windows";

// The success answer of pairing and of link completion.
struct PairResponse {
    std::string device_id;
    std::string device_name;
    std::string agent_token;
    std::string signaling_channel;
    std::optional<config::RealtimeConfig> realtime;
    std::optional<std::string> account_email;

    // The part the configuration keeps.
    config::Pairing pairing() const { return {device_id, device_name, agent_token, signaling_channel, realtime}; }
};

// The body of a refused call.
struct ErrorBody {
    std::optional<std::string> reason;
    std::optional<std::string> error;
};

struct PairRequest {
    std::string code;
    std::string agent_version = std::string(kAgentVersion);
    std::string resolution;
    std::string platform = std::string(kPlatform);
};

struct LinkRequest {
    std::string code;
    std::string verifier;
    std::string agent_version = std::string(kAgentVersion);
    std::string resolution;
    std::string platform = std::string(kPlatform);
};

struct UnlinkRequest {
    std::string device_id;
};

}  // namespace quillmarsh::host::api

namespace quillmarsh::json {

template <>
struct Record<host::api::PairResponse> {
    using R = host::api::PairResponse;
    static constexpr std::string_view name = "PairResponse";
    static constexpr auto members = std::tuple{
        member("deviceId", &R::device_id),
        member("deviceName", &R::device_name),
        member("agentToken", &R::agent_token),
        member("signalingChannel", &R::signaling_channel),
        member("realtime", &R::realtime),
        member("accountEmail", &R::account_email),
    };
};

template <>
struct Record<host::api::ErrorBody> {
    using R = host::api::ErrorBody;
    static constexpr std::string_view name = "ErrorBody";
    static constexpr auto members = std::tuple{member("reason", &R::reason), member("error", &R::error)};
};

template <>
struct Record<host::api::PairRequest> {
    using R = host::api::PairRequest;
    static constexpr std::string_view name = "PairRequest";
    static constexpr auto members = std::tuple{member("code", &R::code), member("agentVersion", &R::agent_version),
                                               member("resolution", &R::resolution), member("platform", &R::platform)};
};

template <>
struct Record<host::api::LinkRequest> {
    using R = host::api::LinkRequest;
    static constexpr std::string_view name = "LinkRequest";
    static constexpr auto members =
        std::tuple{member("code", &R::code), member("verifier", &R::verifier), member("agentVersion", &R::agent_version),
                   member("resolution", &R::resolution), member("platform", &R::platform)};
};

template <>
struct Record<host::api::UnlinkRequest> {
    using R = host::api::UnlinkRequest;
    static constexpr std::string_view name = "UnlinkRequest";
    static constexpr auto members = std::tuple{member("deviceId", &R::device_id)};
};

}  // namespace quillmarsh::json
