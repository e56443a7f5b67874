#pragma once

// The window's hold on its running session, as the connection task relies on it. The window's
// own handle replaces this one when it lands.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "grant/session_grant.hpp"
#include "quillmarsh/common/error.hpp"
#include "session/peer_setup.hpp"

namespace quillmarsh::viewer::connection {

// The window's stream settings when an attempt started, to compare with those at attach time.
struct StartedSettings {
    session::StreamRequest request;
    bool force_h264 = false;
    bool mute_host = true;
    friend bool operator==(const StartedSettings&, const StartedSettings&) = default;
};

class SessionHandle {
public:
    explicit SessionHandle(std::optional<grant::SessionGrant> grant) : grant_(std::move(grant)) {}

    // The window's grant the first time, a fresh one for the same computer after that; blocking.
    Result<grant::SessionGrant> next_session_grant();
    // Keeps the session when the attempt is still current; else shuts it down.
    void attach(session::StartedSession started, const StartedSettings& started_settings, std::uint64_t attempt);
    void disconnect();
    // The settings the window would start an attempt with now.
    void set_current_settings(StartedSettings settings);

    std::atomic<std::uint64_t> attempt{0};
    std::atomic<bool> connected{false};
    std::atomic<bool> closed{false};
    // How a fresh grant is asked for; the account client fills it in.
    std::function<Result<grant::SessionGrant>(const std::string& device_id)> request_reconnect_grant;

private:
    std::mutex mutex_;
    std::optional<grant::SessionGrant> grant_;
    bool grant_used_ = false;
    StartedSettings current_;
    std::optional<session::StartedSession> session_;
};

// Ends a session that no window holds: its transfers fail and its main loop ends with "Closed".
void shut_down(session::StartedSession& started);

}  // namespace quillmarsh::viewer::connection
