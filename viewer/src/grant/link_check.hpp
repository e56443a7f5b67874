#pragma once

#include <functional>
#include <optional>
#include <string>

#include "grant/grant_request.hpp"
#include "signal/computers.hpp"

namespace quillmarsh::viewer::grant {

// What the check asks of the account; tests replace it.
struct AccountCalls {
    std::function<std::optional<std::string>()> load_token;
    std::function<signal::ApiResult<json::Value>(std::string_view token)> get_computers;
    GrantRequester grants;
};
AccountCalls live_account_calls();

// A link's grant checked against the signed-in account: a fresh grant for the computer it names, when
// that computer is the account's and the link names the service's signalling address.
Result<SessionGrant> check_connect_link(const SessionGrant& from_link, const AccountCalls& account);

}  // namespace quillmarsh::viewer::grant
