#include "signaling/sealed_records.hpp"

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/json.hpp"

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

namespace quillmarsh::host::signaling {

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
