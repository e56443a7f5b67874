#pragma once

#include <chrono>
#include <memory>

#include "ports/session.hpp"
#include "quillmarsh/realtime/websocket.hpp"

namespace quillmarsh::viewer::signal {

inline constexpr std::chrono::seconds kHostAnswerLimit{25};

// Until the media session lands: seal a hello, wait for the host's first answer, report how it ended, then bye.
runtime::awaitable<Result<std::unique_ptr<ports::Session>>> run_signal_session(
    std::shared_ptr<realtime::WebsocketConnector> connector, const ports::SessionGrant& grant,
    std::shared_ptr<ports::SessionSink> sink);

// The realtime connector of the viewer: no idle limit; test builds also trust QUILLMARSH_TEST_CA_FILE.
std::shared_ptr<realtime::WebsocketConnector> viewer_websocket_connector();

}  // namespace quillmarsh::viewer::signal
