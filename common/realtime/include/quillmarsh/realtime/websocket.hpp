#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/realtime/realtime_url.hpp"

namespace quillmarsh::realtime {

// Opening a websocket (TCP, TLS, handshake) may take this long, so a stalled attempt is given up and retried.
inline constexpr std::chrono::seconds kConnectTimeLimit{10};

// What the realtime channel reads from its websocket; pings are answered inside the client.
struct WebsocketMessage {
    enum class Kind { Text, Binary, Close, End };
    Kind kind = Kind::End;
    std::string data;
};

// One open websocket: one read and one write may be in flight at a time, from any tasks. Aborting a task
// in a read or a write ends the connection, as close() does.
class WebsocketConnection {
public:
    virtual ~WebsocketConnection() = default;
    // Writes one text message and flushes it.
    virtual boost::asio::awaitable<Result<void>> write_text(std::string text) = 0;
    // The next data message, a close, the end of the stream, or a read error.
    virtual boost::asio::awaitable<Result<WebsocketMessage>> read() = 0;
    // Ends the connection at once; operations in flight finish with an error.
    virtual void close() = 0;
};

class WebsocketConnector {
public:
    virtual ~WebsocketConnector() = default;
    virtual boost::asio::awaitable<Result<std::shared_ptr<WebsocketConnection>>> connect(const WebsocketUrl& url) = 0;
};

struct WebsocketSettings {
    // PEM certificates trusted besides the built-in roots (tests add their own authority here).
    std::string extra_root_certificates;
    // A server silent this long is cut off even while a write to it is stuck; none leaves it off.
    std::optional<std::chrono::seconds> idle_limit = std::chrono::seconds(70);
    // A longer message is dropped whole and the connection goes on.
    std::size_t longest_message = 1 << 20;
};

// The websocket client over TCP (ws) and TLS (wss), verifying the server against the built-in roots.
std::unique_ptr<WebsocketConnector> make_websocket_connector(WebsocketSettings settings);

}  // namespace quillmarsh::realtime
