#include "connection/session_handle.hpp"

namespace quillmarsh::viewer::connection {

void shut_down(session::StartedSession& started) {
    exchange::end_exchange(*started.exchange);
    (void)started.close.try_send(session::CloseRequest{});
}

Result<grant::SessionGrant> SessionHandle::next_session_grant() {
    std::string device_id;
    {
        std::lock_guard lock(mutex_);
        if (!grant_) return fail("No computer to connect to");
        if (!grant_used_) {
            grant_used_ = true;
            return *grant_;
        }
        device_id = grant_->device_id;
    }
    if (!request_reconnect_grant) return fail("a fresh session grant is not available in this build");
    return request_reconnect_grant(device_id);
}

void SessionHandle::attach(session::StartedSession started, const StartedSettings& started_settings, std::uint64_t number) {
    std::lock_guard lock(mutex_);
    if (attempt.load() != number || closed.load()) {
        shut_down(started);
        return;
    }
    if (current_.request != started_settings.request) session::apply_stream_request(started.live, current_.request);
    if (current_.force_h264 != started_settings.force_h264) session::set_codec_preference(started.live, current_.force_h264);
    if (current_.mute_host != started_settings.mute_host) {
        started.live.shared->host_mute_wanted = current_.mute_host;
        if (started.live.shared->host_mute_supported.load()) {
            session::queue_control(started.live, records::control::HostMute{.on = current_.mute_host});
        }
    }
    if (session_) shut_down(*session_);
    session_ = std::move(started);
}

void SessionHandle::disconnect() {
    attempt.fetch_add(1);
    connected = false;
    std::optional<session::StartedSession> taken;
    {
        std::lock_guard lock(mutex_);
        taken = std::move(session_);
        session_.reset();
    }
    if (taken) shut_down(*taken);
}

void SessionHandle::set_current_settings(StartedSettings settings) {
    std::lock_guard lock(mutex_);
    current_ = std::move(settings);
}

}  // namespace quillmarsh::viewer::connection
