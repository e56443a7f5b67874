#include "signal/signal_cipher.hpp"

#include <algorithm>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/json/members.hpp"
#include "quillmarsh/realtime/payload_seal.hpp"
#include "quillmarsh/realtime/sealed_records.hpp"
#include "quillmarsh/records/payload.hpp"

namespace quillmarsh::viewer::signal {
namespace {

constexpr std::size_t kLongestData = 128000;

std::atomic<std::uint64_t> signal_seq_counter{0};

}  // namespace

std::uint64_t next_signal_seq() { return signal_seq_counter.fetch_add(1) + 1; }

Result<SignalCipher> SignalCipher::create(const grant::SessionGrant& grant) {
    auto key = base64::decode(grant.key);
    if (!key) return fail(std::move(key.error()).context("invalid session key"));
    if (key->size() != 32) return fail("invalid session key");
    SignalCipher cipher;
    std::copy(key->begin(), key->end(), cipher.key_.begin());
    cipher.session_id_ = grant.session_id;
    cipher.ticket_ = grant.ticket;
    return cipher;
}

Result<json::Value> SignalCipher::seal(const SignalMessage& message) const {
    const std::uint64_t seq = next_signal_seq();
    auto sealed = realtime::seal_payload(key_, records::write_signal_payload(message, seq));
    if (!sealed) return fail(std::move(sealed.error()));
    const bool hello = std::holds_alternative<records::signal::Hello>(message);
    return realtime::write_envelope(session_id_, *sealed, hello ? std::optional<std::string_view>(ticket_) : std::nullopt,
                                    realtime::NoTicket::LeftOut);
}

std::optional<SignalMessage> SignalCipher::open(const json::Value& envelope) {
    const std::string* type = json::text_member(envelope, "type");
    const std::string* session_id = json::text_member(envelope, "sessionId");
    const std::string* data = json::text_member(envelope, "data");
    const std::string* iv = json::text_member(envelope, "iv");
    if (!type || *type != "secure" || !session_id || *session_id != session_id_ || !data ||
        data->size() > kLongestData || !iv) {
        return std::nullopt;
    }
    auto plaintext = realtime::open_payload(key_, *iv, *data, "signal authentication failed");
    if (!plaintext) return std::nullopt;
    auto payload = records::read_signal_payload(*plaintext, json::kViewer);
    if (!payload) return std::nullopt;
    if (records::signal_session_id(payload->message) != session_id_ || records::signal_from(payload->message) != "host") {
        return std::nullopt;
    }
    if (!window_.accept(payload->seq)) return std::nullopt;
    return std::move(payload->message);
}

}  // namespace quillmarsh::viewer::signal
