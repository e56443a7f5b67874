#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "grant/session_grant.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/realtime/websocket.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::viewer::signal {

inline constexpr std::chrono::seconds kJoinReplyLimit{10};

// "realtime:" and the grant's channel.
std::string signal_topic(const grant::SessionGrant& grant);

// Reads frames until the service's reply to the join of `topic`, at most 10 s from the call; everything
// else is passed over.
runtime::awaitable<Result<void>> await_join_reply(realtime::WebsocketConnection& connection, std::string topic);

// Opens the grant's realtime websocket, sends the join (ref "1") and waits for its reply.
runtime::awaitable<Result<std::shared_ptr<realtime::WebsocketConnection>>> open_joined_connection(
    realtime::WebsocketConnector& connector, grant::SessionGrant grant);

}  // namespace quillmarsh::viewer::signal
