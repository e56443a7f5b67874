#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quillmarsh/common/error.hpp"
#include "signaling/device_key.hpp"
#include "signaling/used_tickets.hpp"
#include "quillmarsh/realtime/replay_window.hpp"
#include "quillmarsh/realtime/sealed_records.hpp"

namespace quillmarsh::host::signaling {

// The realtime code the host shares with the viewer.
using namespace quillmarsh::realtime;

inline constexpr std::size_t kMostAdmittedSessions = 256;
inline constexpr std::uint64_t kLongestTicketLead = 120;  // seconds a ticket may expire ahead of now

// What the gate needs besides the device key: the two settings shared with the backend, and what an
// earlier run of the host left of the tickets it used.
struct GateSettings {
    std::string device_id;
    // The backend's Ed25519 ticket signing key: 32 bytes as 44 characters of standard base64.
    std::string ticket_public_key;
    // The tickets an earlier run used and kept.
    UsedTickets used_tickets;
    // Tickets expiring before this (Unix seconds) are taken as used: their record was lost.
    std::uint64_t refuse_expiring_before = 0;
    // Keeps the used tickets beyond the process; a ticket admits only once kept. Unset: memory only.
    std::function<Result<void>(const UsedTickets&)> keep_used_tickets;
};

// The host's signal crypto state: admits sessions by ticket, opens and seals their envelopes.
// Sans-I/O: time comes in as `now`, whole seconds since the Unix epoch.
class SignalGate {
public:
    SignalGate(const DeviceKey& device_key, GateSettings settings);

    // Opens one received envelope; admits its session when this is the session's first good hello or offer.
    Result<SignalMessage> open_signal(const json::Value& envelope, std::uint64_t now);
    // Seals one of the host's messages for its session: the envelope as a JSON object.
    Result<json::Value> seal_signal_message(const SignalMessage& message);
    void forget_signal_session(std::string_view session_id);

    std::size_t admitted_sessions() const { return sessions_.size(); }
    bool is_admitted(std::string_view session_id) const { return sessions_.contains(std::string(session_id)); }

private:
    struct AdmittedSession {
        std::array<std::uint8_t, 32> key;
        ReplayWindow window;
        std::uint64_t sent_seq = 0;
    };
    Result<AdmittedSession> admit(const Envelope& envelope, std::uint64_t now, TicketDigest& digest,
                                  std::uint64_t& expires_at);
    void prune_used_tickets(std::uint64_t now);
    Result<void> record_used_ticket(const TicketDigest& digest, std::uint64_t expires_at);

    DeviceKey ticket_key_;
    GateSettings settings_;
    std::unordered_map<std::string, AdmittedSession> sessions_;
    UsedTickets used_tickets_;
};

}  // namespace quillmarsh::host::signaling
