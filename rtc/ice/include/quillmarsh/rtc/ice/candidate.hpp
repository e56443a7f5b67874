#pragma once

// ICE candidates and their SDP attribute text (RFC 8839 "candidate:" lines).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/rtc/net/address.hpp"

namespace quillmarsh::rtc::ice {

enum class CandidateType : std::uint8_t { Host, ServerReflexive, PeerReflexive, Relay };

// "host", "srflx", "prflx", "relay".
std::string_view type_name(CandidateType type);
std::uint8_t type_preference(CandidateType type);
// RFC 8445 5.1.2.1.
std::uint32_t candidate_priority(CandidateType type, std::uint16_t local_preference, std::uint16_t component);

struct Candidate {
    std::string foundation;
    std::uint16_t component = 1;
    std::string transport = "udp";
    std::uint32_t priority = 0;
    // An IP address in text form, or an mDNS name ending in ".local".
    std::string address;
    std::uint16_t port = 0;
    CandidateType type = CandidateType::Host;
    std::optional<std::string> related_address;
    std::optional<std::uint16_t> related_port;
    // Further name/value pairs in order ("generation", "ufrag", "network-id", ...).
    std::vector<std::pair<std::string, std::string>> extensions;

    // Accepts the text with or without "a=" and "candidate:".
    static Result<Candidate> parse(std::string_view line);
    // "candidate:1 1 udp 2130706431 192.168.1.10 50000 typ host".
    std::string to_sdp() const;
    // The address when it is an IP address.
    std::optional<net::SocketAddress> socket_address() const;
    // The value of the "ufrag" extension, if any.
    std::optional<std::string_view> ufrag() const;
};

bool is_mdns_name(std::string_view address);

}  // namespace quillmarsh::rtc::ice
