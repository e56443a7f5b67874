#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "grant/session_grant.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/realtime/replay_window.hpp"
#include "quillmarsh/records/signal.hpp"

namespace quillmarsh::viewer::signal {

using records::SignalMessage;

// Every payload this process seals takes the next number, whichever session seals it.
std::uint64_t next_signal_seq();

// The viewer's half of sealed signalling for one session: seals with the grant's key, sends its ticket
// with the hello, and opens only the host's messages for this session, each number once.
class SignalCipher {
public:
    static Result<SignalCipher> create(const grant::SessionGrant& grant);

    Result<json::Value> seal(const SignalMessage& message) const;
    // Nothing for anything that is not a fresh message of the host for this session; the window moves only
    // when a message is accepted.
    std::optional<SignalMessage> open(const json::Value& envelope);

    const std::string& session_id() const { return session_id_; }

private:
    SignalCipher() = default;

    std::array<std::uint8_t, 32> key_{};
    std::string session_id_;
    std::string ticket_;
    realtime::ReplayWindow window_;
};

// The cipher as the session and its channel tasks share it: one seal or open at a time.
struct SharedCipher {
    explicit SharedCipher(SignalCipher c) : cipher(std::move(c)) {}
    std::mutex mutex;
    SignalCipher cipher;
};
using CipherHandle = std::shared_ptr<SharedCipher>;

}  // namespace quillmarsh::viewer::signal
