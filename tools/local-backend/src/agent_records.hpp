#pragma once

// The bodies of the agent API as this backend reads and writes them.

#include <cstdint>
#include <optional>
#include <string>

#include "quillmarsh/json/record.hpp"

namespace quillmarsh::local_backend {

struct PairRequest {
    std::string code;
    std::string agent_version;
    std::string resolution;
    std::string platform;
};

struct LinkRequest {
    std::string code;
    std::string verifier;
    std::string agent_version;
    std::string resolution;
    std::string platform;
};

struct UnlinkRequest {
    std::string device_id;
};

struct HeartbeatRequest {
    std::string device_id;
    std::string agent_version;
    json::Value reachability;
    std::uint64_t max_next_in_seconds = 0;
    std::optional<bool> account;
};

struct RealtimeBody {
    std::string url;
    std::string anon_key;
};

struct PairAnswer {
    std::string device_id;
    std::string device_name;
    std::string agent_token;
    std::string signaling_channel;
    std::optional<RealtimeBody> realtime;
    std::optional<std::string> account_email;
};

struct HeartbeatAnswer {
    bool ok = true;
    std::uint64_t next_in_seconds = 20;
    std::optional<std::string> account_email;
};

}  // namespace quillmarsh::local_backend

namespace quillmarsh::json {

template <>
struct Record<local_backend::PairRequest> {
    using R = local_backend::PairRequest;
    static constexpr std::string_view name = "PairRequest";
    static constexpr auto members = std::tuple{member("code", &R::code), member("agentVersion", &R::agent_version),
                                               member("resolution", &R::resolution), member("platform", &R::platform)};
};

template <>
struct Record<local_backend::LinkRequest> {
    using R = local_backend::LinkRequest;
    static constexpr std::string_view name = "LinkRequest";
    static constexpr auto members =
        std::tuple{member("code", &R::code), member("verifier", &R::verifier), member("agentVersion", &R::agent_version),
                   member("resolution", &R::resolution), member("platform", &R::platform)};
};

template <>
struct Record<local_backend::UnlinkRequest> {
    using R = local_backend::UnlinkRequest;
    static constexpr std::string_view name = "UnlinkRequest";
    static constexpr auto members = std::tuple{member("deviceId", &R::device_id)};
};

template <>
struct Record<local_backend::HeartbeatRequest> {
    using R = local_backend::HeartbeatRequest;
    static constexpr std::string_view name = "HeartbeatRequest";
    static constexpr auto members =
        std::tuple{member("deviceId", &R::device_id), member("agentVersion", &R::agent_version),
                   member("reachability", &R::reachability), member("maxNextInSeconds", &R::max_next_in_seconds),
                   member("account", &R::account)};
};

template <>
struct Record<local_backend::RealtimeBody> {
    using R = local_backend::RealtimeBody;
    static constexpr std::string_view name = "RealtimeConfig";
    static constexpr auto members = std::tuple{member("url", &R::url), member("anonKey", &R::anon_key)};
};

template <>
struct Record<local_backend::PairAnswer> {
    using R = local_backend::PairAnswer;
    static constexpr std::string_view name = "PairResponse";
    static constexpr auto members =
        std::tuple{member("deviceId", &R::device_id), member("deviceName", &R::device_name),
                   member("agentToken", &R::agent_token), member("signalingChannel", &R::signaling_channel),
                   member("realtime", &R::realtime), member("accountEmail", &R::account_email)};
};

template <>
struct Record<local_backend::HeartbeatAnswer> {
    using R = local_backend::HeartbeatAnswer;
    static constexpr std::string_view name = "HeartbeatResponse";
    static constexpr auto members = std::tuple{member("ok", &R::ok), member("nextInSeconds", &R::next_in_seconds),
                                               member("accountEmail", &R::account_email, kLeftOut)};
};

}  // namespace quillmarsh::json
