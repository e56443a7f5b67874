#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::realtime {

// Where the realtime channel's websocket lives, taken apart for the connector.
struct WebsocketUrl {
    std::string scheme;  // "ws" or "wss"; any other scheme fails in the connector
    std::string host;    // without the brackets of an IPv6 literal
    std::uint16_t port = 0;
    std::string target;  // path and query, as the opening handshake requests it

    // "wss://host:port/path?query"
    std::string text() const;
};

// The websocket of the realtime service at `url` (normally https), read by the URL parser: scheme
// http -> ws and other special schemes with a host -> wss, path "/realtime/v1/websocket", the query kept
// with apikey and vsn appended, the port the URL gives unless it is its scheme's default.
// Fails with "invalid realtime URL" and the parser's message as cause.
Result<WebsocketUrl> realtime_websocket_url(std::string_view url, std::string_view anon_key);

}  // namespace quillmarsh::realtime
