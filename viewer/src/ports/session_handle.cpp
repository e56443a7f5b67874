#include "ports/session_handle.hpp"

namespace quillmarsh::viewer::ports {
namespace {

void refuse(Session& session) {
    session.close_exchange();
    session.stop();
}

// Called with the handle's lock given up: a session's end can wait for its threads, which may still be
// asking this handle whether they are current.
void end_detached(std::shared_ptr<Session> session) {
    if (session) refuse(*session);
}

}  // namespace

SessionHandle::SessionHandle(std::optional<SessionGrant> target, ReconnectGrant reconnect)
    : target_(std::move(target)), reconnect_(std::move(reconnect)) {
    gamepads_allowed_ = !(target_ && target_->platform == grant::HostPlatform::Macos);
}

std::shared_ptr<Session> SessionHandle::snapshot() const {
    std::lock_guard guard(lock_);
    return state_;
}

void SessionHandle::disconnect() {
    generation_.fetch_add(1);
    connected_ = false;
    std::shared_ptr<Session> detached;
    {
        std::lock_guard guard(lock_);
        detached = std::exchange(state_, nullptr);
    }
    end_detached(std::move(detached));
}

void SessionHandle::shut_down() {
    std::shared_ptr<Session> detached;
    {
        std::lock_guard guard(lock_);
        closing_ = true;
        connected_ = false;
        detached = std::exchange(state_, nullptr);
    }
    end_detached(std::move(detached));
}

bool SessionHandle::closing() const {
    std::lock_guard guard(lock_);
    return closing_;
}

void SessionHandle::send(InputMessage message) {
    if (message.type == "gp" && !gamepads_allowed_) return;
    std::lock_guard guard(lock_);
    if (state_) state_->send_input(std::move(message));
}

void SessionHandle::request_key_frame() {
    if (auto session = snapshot()) session->request_key_frame();
}

void SessionHandle::set_host_mute(bool on) {
    std::lock_guard guard(lock_);
    host_mute_ = on;
    if (state_) state_->set_host_mute(on);
}

void SessionHandle::apply_settings(const QualityRequest& settings) {
    std::lock_guard guard(lock_);
    {
        std::lock_guard inner(settings_lock_);
        settings_ = settings;
    }
    if (state_) state_->apply_quality(settings);
}

void SessionHandle::set_force_h264(bool force) {
    std::lock_guard guard(lock_);
    force_h264_ = force;
    if (state_) state_->set_codec_preference(force);
}

QualityRequest SessionHandle::settings() const {
    std::lock_guard guard(settings_lock_);
    return settings_;
}

void SessionHandle::attach(std::shared_ptr<Session> session, const StartSettings& started, std::uint64_t attempt) {
    if (!session) return;
    std::lock_guard guard(lock_);
    if (attempt != generation_.load() || closing_) {
        refuse(*session);
        return;
    }
    QualityRequest live;
    {
        std::lock_guard inner(settings_lock_);
        live = settings_;
    }
    // What the user changed while the session was being built reaches it before anyone sees it.
    if (quality_differs(live, started.quality)) session->apply_quality(live);
    if (force_h264_ != started.force_h264) session->set_codec_preference(force_h264_);
    if (host_mute_ != started.host_mute) session->set_host_mute(host_mute_);
    state_ = std::move(session);
}

Result<SessionGrant> SessionHandle::take_connect_target() {
    if (!target_) return fail("No computer to connect to");
    if (!target_used_.exchange(true)) return *target_;
    // Without an account service to ask, the stored grant is tried again.
    if (!reconnect_) return *target_;
    return reconnect_(*target_);
}

std::optional<std::pair<std::uint64_t, StartSettings>> SessionHandle::begin_attempt(const QualityRequest& settings,
                                                                                     bool host_mute) {
    std::shared_ptr<Session> detached;
    auto begun = begin_attempt_locked(settings, host_mute, detached);
    end_detached(std::move(detached));
    return begun;
}

std::optional<std::pair<std::uint64_t, StartSettings>> SessionHandle::begin_attempt_locked(const QualityRequest& settings,
                                                                                            bool host_mute,
                                                                                            std::shared_ptr<Session>& detached) {
    std::lock_guard guard(lock_);
    if (!target_ || closing_) return std::nullopt;
    detached = std::exchange(state_, nullptr);
    StartSettings started;
    {
        std::lock_guard inner(settings_lock_);
        settings_ = settings;
        started.quality = settings_;
    }
    host_mute_ = host_mute;
    started.host_mute = host_mute_;
    started.force_h264 = force_h264_;
    const std::uint64_t attempt = generation_.fetch_add(1) + 1;
    connected_ = false;
    gamepads_allowed_ = !(target_->platform == grant::HostPlatform::Macos);
    return std::pair{attempt, started};
}

}  // namespace quillmarsh::viewer::ports
