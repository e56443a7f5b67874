#include "quillmarsh/realtime/sealed_records.hpp"

#include "quillmarsh/json/json.hpp"

template <>
struct quillmarsh::json::Record<quillmarsh::realtime::Envelope> {
    using E = quillmarsh::realtime::Envelope;
    static constexpr std::string_view name = "Envelope";
    static constexpr auto members = std::tuple{
        member("sessionId", &E::session_id), member("iv", &E::iv),     member("data", &E::data),
        member("ticket", &E::ticket, kLeftOut), member("type", &E::type),
    };
};

template <>
struct quillmarsh::json::Record<quillmarsh::realtime::SignedTicket> {
    using S = quillmarsh::realtime::SignedTicket;
    static constexpr std::string_view name = "SignedTicket";
    static constexpr auto members = std::tuple{member("signed", &S::signed_text), member("sig", &S::sig)};
};

template <>
struct quillmarsh::json::Record<quillmarsh::realtime::Ticket> {
    using T = quillmarsh::realtime::Ticket;
    static constexpr std::string_view name = "Ticket";
    static constexpr auto members = std::tuple{
        member("v", &T::v),           member("deviceId", &T::device_id), member("sessionId", &T::session_id),
        member("expiresAt", &T::expires_at), member("key", &T::key),
    };
};

namespace quillmarsh::realtime {

Result<Envelope> read_envelope(const json::Value& value) { return json::from_value<Envelope>(value); }

Result<SignedTicket> read_signed_ticket(std::string_view text) { return json::read<SignedTicket>(text, json::kHost); }

Result<Ticket> read_ticket(std::string_view text) { return json::read<Ticket>(text, json::kHost); }

Result<Payload> read_payload(std::string_view text) { return records::read_signal_payload(text, json::kHost); }

std::string write_payload(std::uint64_t seq, const SignalMessage& message) {
    std::string out = fmt::format(R"({{"seq":{},"message":)", seq);
    records::serialize_signal_message(out, message);
    out += '}';
    return out;
}

json::Value write_envelope(std::string_view session_id, const SealedPayload& sealed,
                           std::optional<std::string_view> ticket, NoTicket no_ticket) {
    json::Value envelope;
    envelope.set("data", json::Value(sealed.data));
    envelope.set("iv", json::Value(sealed.iv));
    envelope.set("sessionId", json::Value(session_id));
    if (ticket) {
        envelope.set("ticket", json::Value(*ticket));
    } else if (no_ticket == NoTicket::Null) {
        envelope.set("ticket", json::Value(nullptr));
    }
    envelope.set("type", json::Value("secure"));
    return envelope;
}

}  // namespace quillmarsh::realtime
