#pragma once

// The JSON signals our peer and the test pages exchange through the test server's mailboxes:
// descriptions as {"type","sdp"}, candidates as {"type":"candidate","candidate":{...}}.

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/rtc/peer_connection/types.hpp"

namespace quillmarsh::tests::browser {

// A text member, empty when it is missing or not a string.
std::string member_text(const json::Value& value, std::string_view name);

json::Value description_message(const rtc::peer_connection::SessionDescriptionInit& description);
json::Value candidate_message(const rtc::peer_connection::IceCandidateInit& candidate);

// The candidate of a "candidate" message's member; none for the end of candidates (null or empty).
std::optional<rtc::peer_connection::IceCandidateInit> candidate_from(const json::Value* candidate);

}  // namespace quillmarsh::tests::browser
