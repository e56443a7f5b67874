#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/payload.hpp"
#include "quillmarsh/records/signal.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"

namespace quillmarsh::realtime {

using records::SignalMessage;
using records::signal_from;
using records::signal_session_id;

// Only a hello or an offer may admit a session.
inline bool opens_session(const SignalMessage& message) {
    return std::holds_alternative<records::signal::Hello>(message) || std::holds_alternative<records::signal::Offer>(message);
}
// After a bye or a busy nothing more of the session is sealed or opened.
inline bool ends_session(const SignalMessage& message) {
    return std::holds_alternative<records::signal::Bye>(message) || std::holds_alternative<records::signal::Busy>(message);
}

// The payload of every "signal" broadcast.
struct Envelope {
    std::string session_id;
    std::string iv;
    std::string data;
    std::optional<std::string> ticket;  // absent and null alike: no ticket
    std::string type;
};

// The plaintext of a sealed ticket: a ticket's text exactly as signed, and its Ed25519 signature.
struct SignedTicket {
    std::string signed_text;
    std::string sig;
};

struct Ticket {
    std::uint8_t v = 0;
    std::string device_id;
    std::string session_id;
    std::uint64_t expires_at = 0;
    std::string key;
};

using records::Payload;

// Readers: failures carry the JSON reader's own text.
Result<Envelope> read_envelope(const json::Value& value);
Result<SignedTicket> read_signed_ticket(std::string_view text);
Result<Ticket> read_ticket(std::string_view text);
Result<Payload> read_payload(std::string_view text);

// {"seq":N,"message":{...}}: seq first.
std::string write_payload(std::uint64_t seq, const SignalMessage& message);
// What an envelope without a ticket says of it: the host writes null, the viewer leaves the member out.
enum class NoTicket { Null, LeftOut };
// An envelope as an object with its members in name order: data, iv, sessionId, ticket, type.
json::Value write_envelope(std::string_view session_id, const SealedPayload& sealed,
                           std::optional<std::string_view> ticket = std::nullopt, NoTicket no_ticket = NoTicket::Null);

}  // namespace quillmarsh::realtime
