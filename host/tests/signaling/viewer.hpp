#pragma once

#include <cstdint>
#include <string>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/records/signal.hpp"

namespace quillmarsh::host::signaling::testing {

inline constexpr std::string_view kDeviceId = "dev-1";
inline constexpr std::string_view kAgentToken = "agent-token-1";
inline constexpr std::uint64_t kNow = 1'700'000'000;

inline std::string viewer_message(std::string_view type, std::string_view session_id, std::string_view from = "viewer") {
    const std::string rest = type == "hello" ? R"(,"caps":{"codecs":["h264"],"maxHeight":1080,"maxFps":60})"
                             : type == "ice" ? R"(,"candidate":{"candidate":"candidate:1 1 udp 1 127.0.0.1 9 typ host"})"
                             : type == "offer" ? R"(,"sdp":"v=0\r\n")"
                             : type == "busy"  ? R"(,"reason":"Another viewer is connected to this computer.")"
                                               : "";
    return fmt::format(R"({{"type":"{}","from":"{}","sessionId":"{}"{}}})", type, from, session_id, rest);
}

// The host's own messages, as the agent sends them.
inline records::SignalMessage host_answer(std::string_view session_id) {
    return records::signal::Answer{.from = "host", .session_id = std::string(session_id), .sdp = "v=0"};
}
inline records::SignalMessage host_ice(std::string_view session_id, std::string_view from = "host") {
    return records::signal::Ice{.from = std::string(from), .session_id = std::string(session_id),
                                .candidate = {.candidate = "candidate:2 1 udp 2 127.0.0.1 47821 typ host"}};
}
inline records::SignalMessage host_bye(std::string_view session_id) {
    return records::signal::Bye{.from = "host", .session_id = std::string(session_id)};
}
inline records::SignalMessage host_busy(std::string_view session_id) {
    return records::signal::Busy{.from = "host", .session_id = std::string(session_id),
                                 .reason = std::string(records::kBusyReason)};
}

// A viewer of one session with its grant from the local backend: seals messages as the viewer program does.
struct Viewer {
    std::string session_id;
    local_backend::SessionTicket grant;

    static Viewer granted(std::string session_id, local_backend::TicketRequest request = {}) {
        if (request.device_id.empty()) request.device_id = std::string(kDeviceId);
        if (request.agent_token.empty()) request.agent_token = std::string(kAgentToken);
        if (request.session_id.empty()) request.session_id = session_id;
        if (request.expires_at == 0) request.expires_at = kNow + 60;
        auto grant = local_backend::issue_session_ticket(local_backend::test_ticket_signing_key(), request);
        return Viewer{std::move(session_id), grant.value()};
    }

    // The envelope of one payload text, sealed with `key` (the grant's by default).
    json::Value seal_text(const std::string& payload, std::optional<std::string> ticket, std::string_view type = "secure",
                          std::string key = {}) const {
        const auto session_key = base64::decode(key.empty() ? grant.session_key : key).value();
        const auto nonce = crypto::random_bytes(12);
        const auto sealed = crypto::aes256gcm_seal(session_key, nonce, crypto::as_bytes(payload)).value();
        json::Value envelope;
        envelope.set("sessionId", json::Value(session_id));
        envelope.set("iv", json::Value(base64::encode(nonce)));
        envelope.set("data", json::Value(base64::encode(sealed)));
        if (ticket) envelope.set("ticket", json::Value(*ticket));
        envelope.set("type", json::Value(type));
        return envelope;
    }

    // A message of the viewer's with its number; hello and offer carry the ticket.
    json::Value seal(std::string_view type, std::uint64_t seq) const {
        const bool with_ticket = type == "hello" || type == "offer";
        return seal_text(fmt::format(R"({{"seq":{},"message":{}}})", seq, viewer_message(type, session_id)),
                         with_ticket ? std::optional(grant.ticket) : std::nullopt);
    }

    // Opens an envelope the host sealed: its payload text.
    std::string open(const json::Value& envelope) const {
        const auto key = base64::decode(grant.session_key).value();
        const auto iv = base64::decode(*envelope.find("iv")->as_string()).value();
        const auto data = base64::decode(*envelope.find("data")->as_string()).value();
        const auto plain = crypto::aes256gcm_open(key, iv, data).value();
        return std::string(plain.begin(), plain.end());
    }
};

}  // namespace quillmarsh::host::signaling::testing
