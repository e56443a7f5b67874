#include "quillmarsh/local_backend/tickets.hpp"

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/development_keys.hpp"

namespace quillmarsh::local_backend {

namespace {

std::string ticket_text(const TicketRequest& request, std::string_view session_key) {
    json::Object ticket{{"v", json::Value(static_cast<std::uint64_t>(request.version))},
                        {"deviceId", json::Value(request.device_id)},
                        {"sessionId", json::Value(request.session_id)},
                        {"expiresAt", json::Value(request.expires_at)},
                        {"key", json::Value(session_key)}};
    return json::to_text(json::Value(std::move(ticket)));
}

std::string signed_ticket_text(std::string_view signed_text, std::string_view signature_base64) {
    json::Object signed_ticket{{"signed", json::Value(signed_text)}, {"sig", json::Value(signature_base64)}};
    return json::to_text(json::Value(std::move(signed_ticket)));
}

}  // namespace

TicketSigningKey test_ticket_signing_key() {
    static const auto seed = development_seed("development-ticket-signing.key");
    return TicketSigningKey{.seed = seed, .device_key_label = std::string(kTestDeviceKeyLabel)};
}

std::string ticket_public_key(const TicketSigningKey& key) {
    auto public_key = crypto::ed25519_public_key(key.seed);
    return public_key ? base64::encode(*public_key) : std::string();
}

std::array<std::uint8_t, 32> device_ticket_key(std::string_view label, std::string_view agent_token) {
    const std::string material = std::string(label) + crypto::hex(crypto::sha256(crypto::as_bytes(agent_token)));
    return crypto::sha256(crypto::as_bytes(material));
}

Result<std::string> seal_signed_ticket(const TicketSigningKey& key, std::string_view agent_token,
                                       std::string_view signed_text, std::string_view signature_base64) {
    const auto device_key = device_ticket_key(key.device_key_label, agent_token);
    const auto nonce = crypto::random_bytes(crypto::kGcmNonceSize);
    auto sealed = crypto::aes256gcm_seal(device_key, nonce,
                                         crypto::as_bytes(signed_ticket_text(signed_text, signature_base64)));
    if (!sealed) return fail(std::move(sealed.error()).context("could not seal the ticket"));
    crypto::Bytes ticket = nonce;
    ticket.insert(ticket.end(), sealed->begin(), sealed->end());
    return base64::encode(ticket);
}

Result<SessionTicket> issue_session_ticket(const TicketSigningKey& key, const TicketRequest& request) {
    const std::string session_key = base64::encode(crypto::random_bytes(crypto::kAesKeySize));
    const std::string signed_text = ticket_text(request, session_key);
    auto signature = crypto::ed25519_sign(key.seed, crypto::as_bytes(signed_text));
    if (!signature) return fail(std::move(signature.error()).context("could not sign the ticket"));
    auto ticket = seal_signed_ticket(key, request.agent_token, signed_text, base64::encode(*signature));
    if (!ticket) return fail(std::move(ticket.error()));
    return SessionTicket{.ticket = std::move(*ticket), .session_key = session_key};
}

}  // namespace quillmarsh::local_backend
