#pragma once

#include <optional>
#include <string>

#include "quillmarsh/json/json.hpp"

// The backend's pairing answers and the pairing the host keeps in its settings file.
namespace quillmarsh::records {

struct RealtimeConfig {
    std::string url;
    std::string anon_key;
    friend bool operator==(const RealtimeConfig&, const RealtimeConfig&) = default;
};

struct PairResponse {
    std::string device_id;
    std::string device_name;
    std::string agent_token;
    std::string signaling_channel;
    std::optional<RealtimeConfig> realtime;
    std::optional<std::string> account_email;
    friend bool operator==(const PairResponse&, const PairResponse&) = default;
};

struct Pairing {
    std::string device_id;
    std::string device_name;
    std::string agent_token;
    std::string signaling_channel;
    std::optional<RealtimeConfig> realtime;
    friend bool operator==(const Pairing&, const Pairing&) = default;
};

struct ErrorBody {
    std::optional<std::string> reason;
    std::optional<std::string> error;
    friend bool operator==(const ErrorBody&, const ErrorBody&) = default;
};

// The answer body of a pairing or link call; `account_email` blank (Unicode white space) counts as absent.
Result<PairResponse> read_pair_response(std::string_view body);
// A refused call's body; a body that does not read counts as one with both members absent.
ErrorBody read_error_body(std::string_view body);
// The saved pairing made of an answer: its first five members.
Pairing pairing_from(const PairResponse& response);
// Trims Unicode white space from both ends of UTF-8 text.
std::string trim_unicode_space(std::string_view text);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Record<records::RealtimeConfig> {
    using C = records::RealtimeConfig;
    static constexpr std::string_view name = "RealtimeConfig";
    static constexpr auto members = std::tuple{member("url", &C::url), member("anonKey", &C::anon_key)};
};
template <>
struct Record<records::PairResponse> {
    using C = records::PairResponse;
    static constexpr std::string_view name = "PairResponse";
    static constexpr auto members = std::tuple{
        member("deviceId", &C::device_id),
        member("deviceName", &C::device_name),
        member("agentToken", &C::agent_token),
        member("signalingChannel", &C::signaling_channel),
        member("realtime", &C::realtime),
        member("accountEmail", &C::account_email),
    };
};
template <>
struct Record<records::Pairing> {
    using C = records::Pairing;
    static constexpr std::string_view name = "Pairing";
    static constexpr auto members = std::tuple{
        member("deviceId", &C::device_id),
        member("deviceName", &C::device_name),
        member("agentToken", &C::agent_token),
        member("signalingChannel", &C::signaling_channel),
        // The array form must hold the fifth value, null or not.
        member("realtime", &C::realtime, kElementNeeded),
    };
};
template <>
struct Record<records::ErrorBody> {
    using C = records::ErrorBody;
    static constexpr std::string_view name = "ErrorBody";
    static constexpr auto members = std::tuple{member("reason", &C::reason), member("error", &C::error)};
};

}  // namespace quillmarsh::json
