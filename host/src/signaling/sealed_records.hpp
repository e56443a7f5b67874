#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::signaling {

// A signal message as signalling sees it: the members it checks, and the whole message as received
// or to be sent (members type, from, sessionId, then the kind's own).
struct SignalMessage {
    std::string type;
    std::string from;
    std::string session_id;
    json::Value value;
};

// Reads the members signalling checks; the message stays whole in `value`.
Result<SignalMessage> read_signal_message(json::Value value);
// A host message of one kind: {"type", "from":"host", "sessionId", then `rest`'s members in order}.
SignalMessage host_signal(std::string_view type, std::string_view session_id, json::Object rest = {});

inline const std::string& signal_session_id(const SignalMessage& message) { return message.session_id; }
inline const std::string& signal_from(const SignalMessage& message) { return message.from; }
// Only a hello or an offer may admit a session.
inline bool opens_session(const SignalMessage& message) { return message.type == "hello" || message.type == "offer"; }
// After a bye or a busy nothing more of the session is sealed or opened.
inline bool ends_session(const SignalMessage& message) { return message.type == "bye" || message.type == "busy"; }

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

// The plaintext sealed in an envelope's `data`.
struct Payload {
    std::uint64_t seq = 0;
    SignalMessage message;
};

// Readers: failures carry the JSON reader's own text.
Result<Envelope> read_envelope(const json::Value& value);
Result<SignedTicket> read_signed_ticket(std::string_view text);
Result<Ticket> read_ticket(std::string_view text);
Result<Payload> read_payload(std::string_view text);

// {"seq":N,"message":{...}}: seq first.
std::string write_payload(std::uint64_t seq, const SignalMessage& message);
// The host's envelope as an object with its members in name order: data, iv, sessionId, ticket (null), type.
json::Value write_envelope(std::string_view session_id, std::span<const std::uint8_t> nonce,
                           std::span<const std::uint8_t> sealed);

}  // namespace quillmarsh::host::signaling
