#pragma once

// The host's candidates into the peer connection: those of its answer and those that trickle in.

#include <memory>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/records/capabilities.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::session {

// Sets the answer without its candidate lines, then adds those candidates one by one.
Result<void> apply_answer(rtc::peer_connection::PeerConnection& pc, std::string_view sdp);
// A refused candidate is logged and otherwise ignored.
void apply_remote_candidate(rtc::peer_connection::PeerConnection& pc, const records::IceCandidateInit& candidate);

records::IceCandidateInit to_record(const rtc::peer_connection::IceCandidateInit& candidate);

}  // namespace quillmarsh::viewer::session
