#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "grant/session_grant.hpp"
#include "signal/account_api.hpp"

namespace quillmarsh::viewer::grant {

// A random version-4 UUID in lowercase 8-4-4-4-12 form.
std::string make_session_id();
// The text as one path segment: every byte but letters, digits, "-", ".", "_" and "~" percent-encoded.
std::string path_segment(std::string_view text);

// How a grant request reaches the service, and what a 401 does to the stored token; tests replace both.
struct GrantRequester {
    std::function<signal::ApiResult<json::Value>(std::string_view path, std::optional<std::string_view> token,
                                                 const json::Value& body)>
        post_json = signal::api_post_json;
    std::function<void()> forget_token = [] {};
};

// A new grant for the computer, with a session id made here.
signal::ApiResult<SessionGrant> request_session_grant(std::string_view token, std::string_view computer_id,
                                                      const GrantRequester& requester);

}  // namespace quillmarsh::viewer::grant
