#pragma once

// What of the peer connection's events the session acts on, as the session's own events.

#include <optional>

#include "quillmarsh/rtc/peer_connection/peer_event.hpp"
#include "session/shared_values.hpp"

namespace quillmarsh::host::session {

// A gathered candidate (its line demoted where overlay addresses call for it), a state change or
// a channel the viewer opened; nothing for the rest, or for a candidate without a JSON form.
std::optional<PeerEvent> session_event(rtc::peer_connection::PeerEvent event);

std::string_view state_name(rtc::peer_connection::PeerConnectionState state);

}  // namespace quillmarsh::host::session
