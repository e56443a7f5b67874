#include "win/window/reconnect_grant.hpp"

#include "grant/grant_request.hpp"
#include "signal/token_store.hpp"

namespace quillmarsh::viewer::window {

Result<ports::SessionGrant> request_reconnect_grant(const ports::SessionGrant& previous) {
    const std::optional<std::string> token = signal::load_sign_in_token();
    if (!token) return fail("Sign in to Quillmarsh again to reconnect to this computer");
    auto granted = grant::request_session_grant(
        *token, previous.device_id, grant::GrantRequester{.post_json = signal::api_post_json, .forget_token = signal::forget_sign_in_token});
    if (!granted) return fail(signal::account_error(granted.error()));
    return std::move(*granted);
}

}  // namespace quillmarsh::viewer::window
