#pragma once

#include <memory>

#include "quillmarsh/realtime/websocket.hpp"

namespace quillmarsh::viewer::signal {

// The realtime connector of the viewer: no idle limit, the build's extra roots; test builds also trust
// QUILLMARSH_TEST_CA_FILE.
std::shared_ptr<realtime::WebsocketConnector> viewer_websocket_connector();

}  // namespace quillmarsh::viewer::signal
