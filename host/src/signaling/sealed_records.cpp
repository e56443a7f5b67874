#include "signaling/sealed_records.hpp"

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::host::signaling {

namespace {

// The payload before its message is read as a signal message.
struct RawPayload {
    std::uint64_t seq = 0;
    json::Value message;
};

// The members of a signal message that signalling reads.
struct SignalHeader {
    std::string type;
    std::string from;
    std::string session_id;
};

}  // namespace

}  // namespace quillmarsh::host::signaling

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::Envelope> {
    using E = quillmarsh::host::signaling::Envelope;
    static constexpr std::string_view name = "Envelope";
    static constexpr auto members = std::tuple{
        member("sessionId", &E::session_id), member("iv", &E::iv),     member("data", &E::data),
        member("ticket", &E::ticket, kLeftOut), member("type", &E::type),
    };
};

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::SignedTicket> {
    using S = quillmarsh::host::signaling::SignedTicket;
    static constexpr std::string_view name = "SignedTicket";
    static constexpr auto members = std::tuple{member("signed", &S::signed_text), member("sig", &S::sig)};
};

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::Ticket> {
    using T = quillmarsh::host::signaling::Ticket;
    static constexpr std::string_view name = "Ticket";
    static constexpr auto members = std::tuple{
        member("v", &T::v),           member("deviceId", &T::device_id), member("sessionId", &T::session_id),
        member("expiresAt", &T::expires_at), member("key", &T::key),
    };
};

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::RawPayload> {
    using P = quillmarsh::host::signaling::RawPayload;
    static constexpr std::string_view name = "Payload";
    static constexpr auto members = std::tuple{member("seq", &P::seq), member("message", &P::message)};
};

template <>
struct quillmarsh::json::Record<quillmarsh::host::signaling::SignalHeader> {
    using H = quillmarsh::host::signaling::SignalHeader;
    static constexpr std::string_view name = "SignalMessage";
    static constexpr auto members =
        std::tuple{member("type", &H::type), member("from", &H::from), member("sessionId", &H::session_id)};
};

namespace quillmarsh::host::signaling {

Result<SignalMessage> read_signal_message(json::Value value) {
    auto header = json::from_value<SignalHeader>(value);
    if (!header) return fail(std::move(header.error()));
    return SignalMessage{.type = std::move(header->type),
                         .from = std::move(header->from),
                         .session_id = std::move(header->session_id),
                         .value = std::move(value)};
}

SignalMessage host_signal(std::string_view type, std::string_view session_id, json::Object rest) {
    json::Object members{{"type", json::Value(type)}, {"from", json::Value("host")}, {"sessionId", json::Value(session_id)}};
    for (auto& member : rest) members.push_back(std::move(member));
    return SignalMessage{.type = std::string(type),
                         .from = "host",
                         .session_id = std::string(session_id),
                         .value = json::Value(std::move(members))};
}

Result<Envelope> read_envelope(const json::Value& value) { return json::from_value<Envelope>(value); }

Result<SignedTicket> read_signed_ticket(std::string_view text) { return json::read<SignedTicket>(text); }

Result<Ticket> read_ticket(std::string_view text) { return json::read<Ticket>(text); }

Result<Payload> read_payload(std::string_view text) {
    auto value = json::parse(text);
    if (!value) return fail(std::move(value.error()));
    auto raw = json::from_value<RawPayload>(*value);
    if (!raw) return fail(std::move(raw.error()));
    // The message as written, not in the reader's sorted form (the array form has only that).
    const json::Value* written = value->find("message");
    auto message = read_signal_message(written ? *written : std::move(raw->message));
    if (!message) return fail(std::move(message.error()));
    return Payload{.seq = raw->seq, .message = std::move(*message)};
}

std::string write_payload(std::uint64_t seq, const SignalMessage& message) {
    std::string out;
    json::Writer writer(out);
    writer.begin_object();
    writer.name("seq");
    writer.integer(seq);
    writer.name("message");
    writer.value(message.value);
    writer.end_object();
    return out;
}

json::Value write_envelope(std::string_view session_id, std::span<const std::uint8_t> nonce,
                           std::span<const std::uint8_t> sealed) {
    json::Value envelope;
    envelope.set("data", json::Value(base64::encode(sealed)));
    envelope.set("iv", json::Value(base64::encode(nonce)));
    envelope.set("sessionId", json::Value(session_id));
    envelope.set("ticket", json::Value(nullptr));
    envelope.set("type", json::Value("secure"));
    return envelope;
}

}  // namespace quillmarsh::host::signaling
