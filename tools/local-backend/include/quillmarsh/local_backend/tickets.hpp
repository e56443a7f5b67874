#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::local_backend {

// The local backend's development label; the programs' default device-key label is the same text.
inline constexpr std::string_view kTestDeviceKeyLabel = "quillmarsh-device-key:";

struct TicketSigningKey {
    std::array<std::uint8_t, 32> seed;  // Ed25519 private key seed
    std::string device_key_label;
};

// The development ticket key, whose public half is the programs' default ticket key.
TicketSigningKey test_ticket_signing_key();
// The public half as the host's ticket verification setting: 44 characters of standard base64.
std::string ticket_public_key(const TicketSigningKey& key);

// What one viewer session's grant carries for signalling.
struct SessionTicket {
    std::string ticket;       // sealed for the host, opaque to the viewer
    std::string session_key;  // base64 of the 32 bytes the ticket also carries
};

struct TicketRequest {
    std::string device_id;
    std::string agent_token;  // the host's, from which its device ticket key is derived
    std::string session_id;
    std::uint64_t expires_at = 0;  // Unix seconds
    std::uint8_t version = 1;
};

// Writes the ticket, signs its text, and seals the signed ticket with the host's device ticket key.
Result<SessionTicket> issue_session_ticket(const TicketSigningKey& key, const TicketRequest& request);

// Tests take the pieces apart: the ticket text as it was signed, and sealing of any signed text.
Result<std::string> seal_signed_ticket(const TicketSigningKey& key, std::string_view agent_token,
                                       std::string_view signed_text, std::string_view signature_base64);
std::array<std::uint8_t, 32> device_ticket_key(std::string_view label, std::string_view agent_token);

}  // namespace quillmarsh::local_backend
