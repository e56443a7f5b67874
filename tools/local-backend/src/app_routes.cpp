// The viewer app's side of the backend: browser sign-in, app tokens, the computers list and session grants.
#include <chrono>

#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/members.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/http_types.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "routes.hpp"

namespace quillmarsh::local_backend {
namespace {

constexpr std::string_view kComputersPrefix = "/api/app/computers/";
constexpr std::string_view kSessionSuffix = "/session";

Response refusal(unsigned status, std::string_view reason, std::string_view error) {
    json::Value body;
    body.set("error", error);
    body.set("reason", reason);
    return Response::json(status, json::to_sorted_text(body));
}

Response unauthorised() { return refusal(401, "signed-out", "Sign in to Quillmarsh again."); }

json::Value optional_text(const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(); }

std::optional<std::string> signed_in_token(const BackendState& state, const Request& request) {
    auto token = request.bearer_token();
    if (!token || !state.app_token_valid(*token)) return std::nullopt;
    return token;
}

// The real page asks the user to sign in; here the configured account is signed in at once.
Response sign_in_page(BackendState& state, const Request& request) {
    auto challenge = request.query_value("challenge");
    auto link_state = request.query_value("state");
    if (!challenge || !link_state || challenge->empty() || link_state->empty()) {
        Response response = Response::json(400, "<html><body>This page needs a challenge and a state.</body></html>");
        response.content_type = "text/html";
        return response;
    }
    std::string code = state.approve_app_sign_in(std::move(*challenge));
    std::string target = fmt::format("quillmarsh://signed-in?code={}&state={}", form_encode(code), form_encode(*link_state));
    Response response = Response::json(302, fmt::format("<html><body><a href=\"{0}\">{0}</a></body></html>", target));
    response.content_type = "text/html";
    response.headers.emplace_back("Location", std::move(target));
    return response;
}

Response token_exchange(BackendState& state, const Request& request) {
    auto body = json::parse(request.body);
    const std::string* code = body ? json::text_member(*body, "code") : nullptr;
    const std::string* verifier = body ? json::text_member(*body, "verifier") : nullptr;
    if (!code || !verifier) return refusal(400, "bad-request", "The sign-in request could not be read.");
    LinkRefusal why{};
    auto signed_in = state.redeem_app_code(*code, *verifier, why);
    if (!signed_in) {
        if (why == LinkRefusal::WrongVerifier) {
            return refusal(400, "verifier-mismatch", "This sign-in was not started in this app. Choose Sign in again.");
        }
        return refusal(400, "code-expired", "This sign-in has expired or was already used. Choose Sign in again.");
    }
    json::Value answer;
    answer.set("token", signed_in->token);
    answer.set("email", optional_text(signed_in->email));
    return Response::json(200, json::to_sorted_text(answer));
}

Response sign_out(BackendState& state, const Request& request) {
    if (auto token = request.bearer_token()) state.revoke_app_token(*token);
    return Response::json(200, "{}");
}

std::string iso_time(std::uint64_t unix_ms) {
    const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                       utc.tm_min, utc.tm_sec);
}

Response computers(const BackendState& state, const Request& request) {
    if (!signed_in_token(state, request)) return unauthorised();
    json::Array list;
    for (const auto& device : state.devices()) {
        json::Value computer;
        computer.set("id", device.id);
        computer.set("name", device.name);
        computer.set("platform", "windows");
        computer.set("online", state.online(device));
        computer.set("lastSeenAt", device.last_heartbeat_ms ? json::Value(iso_time(*device.last_heartbeat_ms)) : json::Value());
        computer.set("locked", false);
        list.push_back(std::move(computer));
    }
    json::Value account;
    account.set("email", optional_text(state.account_email()));
    json::Value answer;
    answer.set("account", std::move(account));
    answer.set("computers", json::Value(std::move(list)));
    return Response::json(200, json::to_sorted_text(answer));
}

Response session(const BackendState& state, const Request& request) {
    if (!signed_in_token(state, request)) return unauthorised();
    std::string_view path = request.path();
    if (!path.ends_with(kSessionSuffix)) return refusal(404, "not-found", "There is nothing here.");
    const std::string id = form_decode(path.substr(kComputersPrefix.size(), path.size() - kComputersPrefix.size() - kSessionSuffix.size()));
    auto device = state.device(id);
    if (!device) return refusal(404, "unknown-computer", "This computer is not in your account.");
    auto body = json::parse(request.body);
    const std::string* session_id = body ? json::text_member(*body, "sessionId") : nullptr;
    if (!session_id || session_id->empty()) return refusal(400, "bad-request", "The session request could not be read.");
    auto realtime = state.realtime();
    if (!realtime) return refusal(503, "no-realtime", "Signalling is not available.");
    auto answer = session_grant_body(state, *device, *session_id);
    if (!answer) return refusal(500, "ticket", answer.error().chain_text());
    return Response::json(200, json::to_sorted_text(*answer));
}

}  // namespace

Result<json::Value> session_grant_body(const BackendState& state, const Device& device, const std::string& session_id) {
    auto realtime = state.realtime();
    if (!realtime) return fail("no realtime channel");
    auto ticket = mint_session_ticket(device, session_id);
    if (!ticket) return fail(std::move(ticket.error()));
    json::Value about;
    about.set("id", device.id);
    about.set("name", device.name);
    about.set("platform", "windows");
    json::Value channel_settings;
    channel_settings.set("url", realtime->url);
    channel_settings.set("anonKey", realtime->anon_key);
    json::Value answer;
    answer.set("device", std::move(about));
    answer.set("channel", device.signaling_channel);
    answer.set("ticket", std::move(ticket->ticket));
    answer.set("key", std::move(ticket->session_key));
    answer.set("realtime", std::move(channel_settings));
    auto relays = json::parse(state.ice_servers());
    answer.set("iceServers", relays ? std::move(*relays) : json::Value(json::Array{}));
    return answer;
}

Result<SessionTicket> mint_session_ticket(const Device& device, const std::string& session_id) {
    // Hosts refuse tickets that expire more than two minutes ahead.
    constexpr std::uint64_t kGrantLifetimeSeconds = 60;
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    return issue_session_ticket(test_ticket_signing_key(),
                                {.device_id = device.id,
                                 .agent_token = device.agent_token,
                                 .session_id = session_id,
                                 .expires_at = static_cast<std::uint64_t>(now.count()) + kGrantLifetimeSeconds});
}

void add_app_routes(Router& router, BackendState& state) {
    router.add("GET", "/app/sign-in", [&state](const Request& r) { return sign_in_page(state, r); });
    router.add("POST", "/api/app/token", [&state](const Request& r) { return token_exchange(state, r); });
    router.add("POST", "/api/app/sign-out", [&state](const Request& r) { return sign_out(state, r); });
    router.add("GET", "/api/app/computers", [&state](const Request& r) { return computers(state, r); });
    router.add_prefix("POST", std::string(kComputersPrefix), [&state](const Request& r) { return session(state, r); });
}

}  // namespace quillmarsh::local_backend
