#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::realtime {

inline constexpr std::string_view kHeartbeatTopic = "phoenix";
inline constexpr std::size_t kLongestInboundText = 160000;

// The frames the host writes: compact JSON with every object's members in byte order of their names.
std::string join_frame(std::string_view topic, std::string_view access_token, std::uint64_t ref);
std::string heartbeat_frame(std::uint64_t ref);
std::string signal_broadcast_frame(std::string_view topic, const json::Value& envelope, std::uint64_t ref);

// What one received text frame asks of the host.
struct InboundFrame {
    enum class Kind {
        Dropped,    // too long or not one JSON value: no log line
        Ignored,    // system and presence frames, broadcasts of other events
        Reply,      // phx_reply: `topic`, `ok`, `detail` (the response)
        Closed,     // phx_error or phx_close: `detail` (the payload)
        Signal,     // a "signal" broadcast: `signal` (null when it had no inner payload)
        Unhandled,  // any other event: `event` (empty when there is none)
    };
    Kind kind = Kind::Dropped;
    std::optional<std::string> topic;
    bool ok = false;
    std::string detail;  // compact JSON ("null" when missing)
    std::string event;
    json::Value signal;
};

InboundFrame read_inbound_frame(std::string_view text);

}  // namespace quillmarsh::realtime
