#pragma once

// The window's one handle on its session. Sessions come and go inside it: the connection task attaches
// each one it built, and everyone else (window, video and gamepad threads, the shell) reaches the session
// only through it. An attempt number refuses sessions built for an older attempt or after the window began
// to close. The handle also keeps the computer to connect to and the live settings, so a session attached
// later starts with what the user chose meanwhile.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "ports/grant.hpp"
#include "ports/session.hpp"
#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::ports {

// What a session was built with.
struct StartSettings {
    QualityRequest quality;
    bool force_h264 = false;
    bool host_mute = true;
};

class SessionHandle {
public:
    // Asks the account service for a new grant for the same computer.
    using ReconnectGrant = std::function<Result<SessionGrant>(const SessionGrant&)>;

    SessionHandle(std::optional<SessionGrant> target, ReconnectGrant reconnect);

    // A new reference to the attached session, or none.
    std::shared_ptr<Session> snapshot() const;
    void disconnect();
    // The window's end: from now on nothing is attached.
    void shut_down();
    // A gp message passes only while gamepads are allowed.
    void send(InputMessage message);
    void request_key_frame();
    void set_host_mute(bool on);
    void apply_settings(const QualityRequest& settings);
    void set_force_h264(bool force);
    // The connection task's built session for `attempt`; refused (stopped) when stale or closing.
    void attach(std::shared_ptr<Session> session, const StartSettings& started, std::uint64_t attempt);
    // The first call gives the stored target, later ones a new grant.
    Result<SessionGrant> take_connect_target();

    // A new connection attempt (the caller starts it): ends the attached session as `disconnect` does
    // without raising the generation, stores the live values and gives the attempt number; none when
    // there is no target or the window is closing.
    std::optional<std::pair<std::uint64_t, StartSettings>> begin_attempt(const QualityRequest& settings, bool host_mute);

    const std::optional<SessionGrant>& target() const { return target_; }
    std::uint64_t generation() const { return generation_.load(); }
    bool closing() const;
    bool connected() const { return connected_.load(); }
    void set_connected(bool connected) { connected_.store(connected); }
    bool gamepads_allowed() const { return gamepads_allowed_.load(); }
    void set_gamepads_allowed(bool allowed) { gamepads_allowed_.store(allowed); }
    QualityRequest settings() const;

private:
    // Under the lock: the new attempt, and the session it replaces in `detached`, ended after the lock.
    std::optional<std::pair<std::uint64_t, StartSettings>> begin_attempt_locked(const QualityRequest& settings, bool host_mute,
                                                                                std::shared_ptr<Session>& detached);

    const std::optional<SessionGrant> target_;
    ReconnectGrant reconnect_;
    mutable std::mutex lock_;
    std::shared_ptr<Session> state_;
    std::atomic<std::uint64_t> generation_{0};
    mutable std::mutex settings_lock_;
    QualityRequest settings_;
    std::atomic<bool> target_used_{false};
    std::atomic<bool> connected_{false};
    bool closing_ = false;  // under lock_
    bool force_h264_ = false;
    bool host_mute_ = true;
    std::atomic<bool> gamepads_allowed_{true};
};

}  // namespace quillmarsh::viewer::ports
