#include "signaling/signal_gate.hpp"

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"

namespace quillmarsh::host::signaling {

namespace {

constexpr std::size_t kLongestData = 128000;
constexpr std::size_t kLongestSessionId = 64;
constexpr std::size_t kLongestTicketText = 4095;
constexpr std::size_t kShortestTicket = crypto::kGcmNonceSize + 1 + crypto::kGcmTagSize;

Result<crypto::Bytes> decode_base64(std::string_view text) {
    auto bytes = base64::decode(text);
    if (!bytes) return fail(std::move(bytes.error()));
    return bytes;
}

}  // namespace

SignalGate::SignalGate(const DeviceKey& device_key, GateSettings settings)
    : ticket_key_(device_key), settings_(std::move(settings)), used_tickets_(std::move(settings_.used_tickets)) {}

void SignalGate::prune_used_tickets(std::uint64_t now) {
    std::erase_if(used_tickets_, [now](const auto& entry) { return entry.second < now; });
}

// Kept before the session is admitted, so a restart between the two cannot free the ticket again.
Result<void> SignalGate::record_used_ticket(const TicketDigest& digest, std::uint64_t expires_at) {
    used_tickets_.emplace(digest, expires_at);
    if (!settings_.keep_used_tickets) return {};
    auto kept = settings_.keep_used_tickets(used_tickets_);
    if (!kept) {
        used_tickets_.erase(digest);
        return fail(std::move(kept.error()).context("could not keep the used ticket"));
    }
    return {};
}

Result<SignalGate::AdmittedSession> SignalGate::admit(const Envelope& envelope, std::uint64_t now, TicketDigest& digest,
                                                      std::uint64_t& expires_at) {
    if (!envelope.ticket) return fail("session ticket required");
    if (envelope.ticket->size() > kLongestTicketText) return fail("ticket too large");
    auto sealed = decode_base64(*envelope.ticket);
    if (!sealed) return fail(std::move(sealed.error()));
    if (sealed->size() < kShortestTicket) return fail("invalid ticket");
    const crypto::ByteView sealed_view(*sealed);
    auto opened = crypto::aes256gcm_open(ticket_key_, sealed_view.first(crypto::kGcmNonceSize),
                                         sealed_view.subspan(crypto::kGcmNonceSize));
    if (!opened) return fail("ticket authentication failed");
    auto signed_ticket = read_signed_ticket(
        std::string_view(reinterpret_cast<const char*>(opened->data()), opened->size()));
    if (!signed_ticket) return fail(std::move(signed_ticket.error()));
    auto signature = decode_base64(signed_ticket->sig);
    if (!signature) return fail(std::move(signature.error()));
    auto public_key = base64::decode(settings_.ticket_public_key);
    if (!public_key) return fail("ticket signature invalid");
    if (!crypto::ed25519_verify(*public_key, crypto::as_bytes(signed_ticket->signed_text), *signature)) {
        return fail("ticket signature invalid");
    }
    auto ticket = read_ticket(signed_ticket->signed_text);
    if (!ticket) return fail(std::move(ticket.error()));

    digest = crypto::sha256(crypto::as_bytes(signed_ticket->signed_text));
    prune_used_tickets(now);
    if (used_tickets_.contains(digest) || ticket->expires_at < settings_.refuse_expiring_before) {
        return fail("session ticket already used");
    }
    if (used_tickets_.size() >= kMostAdmittedSessions || sessions_.size() >= kMostAdmittedSessions) {
        return fail("too many session admissions");
    }
    if (ticket->v != 1 || ticket->device_id != settings_.device_id || ticket->session_id != envelope.session_id) {
        return fail("ticket target mismatch");
    }
    if (ticket->expires_at < now || ticket->expires_at > now + kLongestTicketLead) return fail("ticket expired");
    auto key = decode_base64(ticket->key);
    if (!key) return fail(std::move(key.error()));
    if (key->size() != crypto::kAesKeySize) return fail("invalid session key");
    AdmittedSession session;
    std::copy(key->begin(), key->end(), session.key.begin());
    expires_at = ticket->expires_at;
    return session;
}

Result<SignalMessage> SignalGate::open_signal(const json::Value& value, std::uint64_t now) {
    auto envelope = read_envelope(value);
    if (!envelope) return fail(std::move(envelope.error()));
    if (envelope->type != "secure" || envelope->data.size() > kLongestData ||
        envelope->session_id.size() > kLongestSessionId) {
        return fail("invalid signal envelope");
    }

    std::optional<AdmittedSession> candidate;
    TicketDigest digest{};
    std::uint64_t expires_at = 0;
    AdmittedSession* session = nullptr;
    if (auto found = sessions_.find(envelope->session_id); found != sessions_.end()) {
        session = &found->second;
    } else {
        auto admitted = admit(*envelope, now, digest, expires_at);
        if (!admitted) return fail(std::move(admitted.error()));
        session = &candidate.emplace(std::move(*admitted));
    }

    auto plaintext = realtime::open_payload(session->key, envelope->iv, envelope->data, "signal authentication failed");
    if (!plaintext) return fail(std::move(plaintext.error()));
    auto payload = read_payload(*plaintext);
    if (!payload) return fail(std::move(payload.error()));
    if (signal_session_id(payload->message) != envelope->session_id || signal_from(payload->message) != "viewer") {
        return fail("signal identity mismatch");
    }
    if (!opens_session(payload->message) && session->window.highest() == 0) return fail("hello required");
    // The window changes only on success, so a refused number leaves the session as it was.
    ReplayWindow window = session->window;
    if (!window.accept(payload->seq)) return fail("signal replay");
    session->window = window;

    if (candidate) {
        if (auto recorded = record_used_ticket(digest, expires_at); !recorded) return fail(std::move(recorded.error()));
        sessions_.emplace(envelope->session_id, std::move(*candidate));
    }
    return std::move(payload->message);
}

Result<json::Value> SignalGate::seal_signal_message(const SignalMessage& message) {
    const auto found = sessions_.find(std::string(signal_session_id(message)));
    if (found == sessions_.end()) return fail("unknown session");
    if (signal_from(message) != "host") return fail("invalid sender");
    AdmittedSession& session = found->second;
    const std::uint64_t seq = ++session.sent_seq;
    auto sealed = realtime::seal_payload(session.key, write_payload(seq, message));
    if (!sealed) return fail(std::move(sealed.error()));
    return write_envelope(found->first, *sealed);
}

void SignalGate::forget_signal_session(std::string_view session_id) { sessions_.erase(std::string(session_id)); }

}  // namespace quillmarsh::host::signaling
