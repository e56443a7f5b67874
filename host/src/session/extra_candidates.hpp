#pragma once

// The extra server-reflexive candidates that tell the viewer where the router lets it reach the
// host's UDP port: the router's own mapping, or a port forward set up by hand.

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::host::session {

struct CandidateAnnouncement {
    std::optional<rtc::net::SocketAddress> mapped_address;
    rtc::net::SocketAddress local_address;
    bool forwarded_by_hand = false;
    bool announced = false;
};

enum class ExtraReason { RouterMapping, ForwardedByHand };
std::string_view reason_text(ExtraReason reason);

struct ExtraCandidate {
    std::string line;
    rtc::net::SocketAddress public_address;
    ExtraReason reason = ExtraReason::RouterMapping;
};

// The extra candidate that one gathered local candidate implies, if any; may change `announcement`.
std::optional<ExtraCandidate> derive_extra_candidate(CandidateAnnouncement& announcement, std::string_view line);

}  // namespace quillmarsh::host::session
