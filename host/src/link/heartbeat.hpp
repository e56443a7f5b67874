#pragma once

// One heartbeat: tells the backend this computer is online and how it can be reached.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ports/port_mapping.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/record.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::host::heartbeat {

inline constexpr std::string_view kPath = "/api/agent/heartbeat";
inline constexpr std::uint64_t kMaxNextInSeconds = 60;

struct HeartbeatRequest {
    std::string device_id;
    std::string agent_version;
    ports::ReachabilityStatus reachability;
    std::uint64_t max_next_in_seconds = kMaxNextInSeconds;
    bool account = false;  // ask for the account's e-mail
};

struct HeartbeatResponse {
    bool ok = false;
    std::uint64_t next_in_seconds = 20;
    std::optional<std::string> account_email;

    bool operator==(const HeartbeatResponse&) const = default;
};

// What one heartbeat is given; copies, so that the task shares nothing with the agent.
struct HeartbeatInput {
    std::string device_id;
    std::string agent_token;
    ports::ReachabilityStatus reachability;
    bool account = false;
};

std::string heartbeat_body(const HeartbeatInput& input);

// The result of an answer that arrived: 403 is Removed, other 4xx/5xx a status error, anything
// else must carry a HeartbeatResponse.
Result<HeartbeatResponse> heartbeat_outcome(long status, const Result<std::string>& body);

// Sends one heartbeat; the agent runs it as a task of its own.
using HeartbeatSender = std::function<runtime::awaitable<Result<HeartbeatResponse>>(HeartbeatInput input)>;

// An answer that arrived: its status, and its body or why the body could not be read.
struct PostAnswer {
    long status = 0;
    Result<std::string> body = std::string();
};
// POST of a JSON body to the API base + `path` with the bearer token; an error is a transport failure.
using PostJson = std::function<runtime::awaitable<Result<PostAnswer>>(std::string path, std::string body,
                                                                       std::string bearer_token)>;

// One heartbeat over `post`: the body of `input`, the agent token as bearer, the answer mapped.
runtime::awaitable<Result<HeartbeatResponse>> send_heartbeat(const PostJson& post, HeartbeatInput input);
HeartbeatSender heartbeat_sender(PostJson post);

}  // namespace quillmarsh::host::heartbeat

namespace quillmarsh::json {

template <>
struct Record<host::heartbeat::HeartbeatRequest> {
    using R = host::heartbeat::HeartbeatRequest;
    static constexpr std::string_view name = "HeartbeatRequest";
    static constexpr auto members = std::tuple{
        member("deviceId", &R::device_id),
        member("agentVersion", &R::agent_version),
        member("reachability", &R::reachability),
        member("maxNextInSeconds", &R::max_next_in_seconds),
        member("account", &R::account, kDefaulted | kOnlyWhenTrue),
    };
};

template <>
struct Record<host::heartbeat::HeartbeatResponse> {
    using R = host::heartbeat::HeartbeatResponse;
    static constexpr std::string_view name = "HeartbeatResponse";
    static constexpr auto members = std::tuple{
        member("ok", &R::ok),
        member("nextInSeconds", &R::next_in_seconds, kDefaulted),
        member("accountEmail", &R::account_email),
    };
};

}  // namespace quillmarsh::json
