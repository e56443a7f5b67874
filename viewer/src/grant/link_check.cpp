#include "grant/link_check.hpp"

#include <algorithm>

#include "quillmarsh/url/url.hpp"
#include "signal/token_store.hpp"

namespace quillmarsh::viewer::grant {

AccountCalls live_account_calls() {
    return AccountCalls{
        .load_token = signal::load_sign_in_token,
        .get_computers = [](std::string_view token) { return signal::api_get("/api/app/computers", token); },
        .grants = GrantRequester{.post_json = signal::api_post_json, .forget_token = signal::forget_sign_in_token},
    };
}

Result<SessionGrant> check_connect_link(const SessionGrant& from_link, const AccountCalls& account) {
    const auto token = account.load_token();
    if (!token) return fail("Sign in to Quillmarsh before opening a connect link");
    auto overview = signal::fetch_computers(*token, account.get_computers, account.grants.forget_token);
    if (!overview) return fail(signal::account_error(overview.error()));
    const bool owned = std::any_of(overview->computers.begin(), overview->computers.end(),
                                   [&](const signal::Computer& c) { return c.id == from_link.device_id; });
    if (!owned) return fail("This connect link is for a computer that does not belong to your signed-in account");
    auto grant = request_session_grant(*token, from_link.device_id, account.grants);
    if (!grant) return fail(signal::account_error(grant.error()));
    auto official = url::parse(grant->realtime_url);
    if (!official) return fail("Quillmarsh sent an invalid signaling address");
    auto named = url::parse(from_link.realtime_url);
    if (!named || named->text() != official->text()) {
        return fail("This connect link does not use Quillmarsh's official signaling address");
    }
    return std::move(*grant);
}

}  // namespace quillmarsh::viewer::grant
