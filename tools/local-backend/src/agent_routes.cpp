#include "agent_records.hpp"
#include "quillmarsh/json/json.hpp"
#include "routes.hpp"

namespace quillmarsh::local_backend {
namespace {

Response refusal(unsigned status, std::string_view reason, std::string_view error) {
    json::Value body;
    body.set("reason", reason);
    body.set("error", error);
    return Response::json(status, json::to_sorted_text(body));
}

Response bad_request(const Error& error) {
    return refusal(400, "bad-request", fmt::format("The request could not be read: {}", error.chain_text()));
}

Response forbidden() { return refusal(403, "forbidden", "This computer is not linked to an account."); }

Response paired(const BackendState& state, const Device& device) {
    PairAnswer answer{device.id, device.name, device.agent_token, device.signaling_channel, std::nullopt,
                      device.account_email};
    if (auto realtime = state.realtime()) answer.realtime = RealtimeBody{realtime->url, realtime->anon_key};
    return Response::json(200, json::to_json(answer));
}

Response pair(BackendState& state, const Request& request) {
    auto body = json::read<PairRequest>(request.body);
    if (!body) return bad_request(body.error());
    auto device = state.redeem_pairing_code(body->code, {body->agent_version, body->resolution, std::nullopt});
    if (!device) {
        return refusal(404, "unknown-code", "This code is unknown or was already used.");
    }
    return paired(state, *device);
}

Response link(BackendState& state, const Request& request) {
    auto body = json::read<LinkRequest>(request.body);
    if (!body) return bad_request(body.error());
    LinkRefusal why{};
    auto device = state.redeem_link(body->code, body->verifier, {body->agent_version, body->resolution, std::nullopt}, why);
    if (device) return paired(state, *device);
    switch (why) {
        case LinkRefusal::WrongVerifier:
            return refusal(400, "verifier-mismatch", "This sign-in was not started on this computer. Choose Sign in to link to try again.");
        case LinkRefusal::Expired:
        case LinkRefusal::UnknownCode: break;
    }
    return refusal(400, "link-expired", "This sign-in link has expired or was already used. Choose Sign in to link to try again.");
}

// The device the bearer token names, when the body speaks of that same device.
std::optional<Device> authorised_device(const BackendState& state, const Request& request, std::string_view device_id) {
    auto token = request.bearer_token();
    if (!token) return std::nullopt;
    auto device = state.device_for_token(*token);
    if (!device || device->id != device_id) return std::nullopt;
    return device;
}

Response unlink(BackendState& state, const Request& request) {
    auto body = json::read<UnlinkRequest>(request.body);
    if (!body) return bad_request(body.error());
    auto device = authorised_device(state, request, body->device_id);
    if (!device) return forbidden();
    state.remove_device(device->id);
    return Response::json(200, R"({"ok":true})");
}

Response heartbeat(BackendState& state, const Request& request) {
    auto body = json::read<HeartbeatRequest>(request.body);
    if (!body) return bad_request(body.error());
    auto device = authorised_device(state, request, body->device_id);
    if (!device) return forbidden();
    state.record_heartbeat(device->id, request.body);
    HeartbeatAnswer answer{true, state.next_heartbeat_seconds(), std::nullopt};
    if (body->account.value_or(false)) answer.account_email = device->account_email;
    return Response::json(200, json::to_json(answer));
}

}  // namespace

void add_agent_routes(Router& router, BackendState& state) {
    router.add("POST", "/api/agent/pair", [&state](const Request& r) { return pair(state, r); });
    router.add("POST", "/api/agent/link", [&state](const Request& r) { return link(state, r); });
    router.add("POST", "/api/agent/unlink", [&state](const Request& r) { return unlink(state, r); });
    router.add("POST", "/api/agent/heartbeat", [&state](const Request& r) { return heartbeat(state, r); });
}

}  // namespace quillmarsh::local_backend
