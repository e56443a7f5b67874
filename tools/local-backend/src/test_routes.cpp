#include <chrono>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "routes.hpp"
#include "test_records.hpp"

namespace quillmarsh::local_backend {
namespace {

template <class Order, class Act>
Response with_order(const Request& request, Act act) {
    auto order = json::read<Order>(request.body.empty() ? std::string_view("{}") : std::string_view(request.body));
    if (!order) return Response::json(400, json::to_sorted_text(json::Value(json::Object{{"error", order.error().chain_text()}})));
    return act(*order);
}

Fault fault_of(const FaultOrder& order) {
    switch (order.kind) {
        case Fault::Kind::Stall: return Fault::stall();
        case Fault::Kind::Close: return Fault::close();
        case Fault::Kind::BadBody: return order.body ? Fault::bad_body(*order.body) : Fault::bad_body();
        case Fault::Kind::Status: break;
    }
    return Fault::status_with(order.status, order.body.value_or(""));
}

std::vector<DeviceView> device_views(const BackendState& state) {
    std::vector<DeviceView> views;
    for (const auto& device : state.devices()) views.push_back({device.id, device.name, device.account_email, device.heartbeats});
    return views;
}

constexpr std::uint64_t kGrantLifetimeSeconds = 5 * 60;

std::uint64_t unix_seconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

// What the viewers' side of the backend hands a viewer for one session with a device.
Response grant_for(const BackendState& state, const GrantOrder& order) {
    auto device = state.device(order.device_id);
    if (!device) return Response::json(404, R"({"error":"unknown device"})");
    std::string session_id = order.session_id.value_or(crypto::hex(crypto::random_bytes(16)));
    auto ticket = issue_session_ticket(test_ticket_signing_key(), {.device_id = device->id,
                                                                   .agent_token = device->agent_token,
                                                                   .session_id = session_id,
                                                                   .expires_at = unix_seconds() + kGrantLifetimeSeconds});
    if (!ticket) return Response::json(500, json::to_sorted_text(json::Value(json::Object{{"error", ticket.error().chain_text()}})));
    return Response::json(200, json::to_json(GrantView{std::move(session_id), std::move(ticket->ticket),
                                                       std::move(ticket->session_key)}));
}

}  // namespace

void add_test_routes(Router& router, BackendState& state, Faults& faults) {
    router.add("POST", "/_test/pairing-codes", [&state](const Request& r) {
        return with_order<CodeOrder>(r, [&](CodeOrder& order) {
            std::string code = state.issue_pairing_code({std::move(order.account_email), std::move(order.device_name)});
            return Response::json(200, json::to_sorted_text(json::Value(json::Object{{"code", code}})));
        });
    });
    router.add("GET", "/_test/devices",
               [&state](const Request&) { return Response::json(200, json::to_json(device_views(state))); });
    router.add("POST", "/_test/devices/remove", [&state](const Request& r) {
        return with_order<DeviceOrder>(r, [&](const DeviceOrder& order) {
            bool removed = state.remove_device(order.device_id);
            return Response::json(200, json::to_sorted_text(json::Value(json::Object{{"removed", removed}})));
        });
    });
    router.add("POST", "/_test/session-grants", [&state](const Request& r) {
        return with_order<GrantOrder>(r, [&](const GrantOrder& order) { return grant_for(state, order); });
    });
    router.add("POST", "/_test/account", [&state](const Request& r) {
        return with_order<AccountOrder>(r, [&](AccountOrder& order) {
            state.set_account_email(std::move(order.email));
            return Response::json(200, R"({"ok":true})");
        });
    });
    router.add("POST", "/_test/faults", [&faults](const Request& r) {
        return with_order<FaultOrder>(r, [&](const FaultOrder& order) {
            faults.set(order.path, fault_of(order));
            return Response::json(200, R"({"ok":true})");
        });
    });
    router.add("POST", "/_test/faults/clear", [&faults](const Request& r) {
        return with_order<PathOrder>(r, [&](const PathOrder& order) {
            if (order.path) {
                faults.clear(*order.path);
            } else {
                faults.clear_all();
            }
            return Response::json(200, R"({"ok":true})");
        });
    });
}

}  // namespace quillmarsh::local_backend
