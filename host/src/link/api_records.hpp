#pragma once

// The bodies the host sends to the agent endpoints and the answers it reads from them.

#include <optional>
#include <string>

#include "config/config.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/records/pairing.hpp"

namespace quillmarsh::host::api {

inline constexpr std::string_view kAgentVersion = QUILLMARSH_HOST_VERSION;
inline constexpr std::string_view kPlatform = "windows";

// The answer records are shared with the rest of the system.
using records::ErrorBody;
using records::PairResponse;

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
