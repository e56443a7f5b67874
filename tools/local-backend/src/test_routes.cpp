#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/members.hpp"
#include "quillmarsh/json/parse.hpp"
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
        case Fault::Kind::Status:
        case Fault::Kind::Redirect: break;  // no order names a redirect: redirects have their own route
    }
    return Fault::status_with(order.status, order.body.value_or(""));
}

std::vector<DeviceView> device_views(const BackendState& state) {
    std::vector<DeviceView> views;
    for (const auto& device : state.devices()) views.push_back({device.id, device.name, device.account_email, device.heartbeats});
    return views;
}

// What the viewers' side of the backend hands a viewer for one session with a device.
Response grant_for(const BackendState& state, const GrantOrder& order) {
    auto device = state.device(order.device_id);
    if (!device) return Response::json(404, R"({"error":"unknown device"})");
    std::string session_id = order.session_id.value_or(crypto::hex(crypto::random_bytes(16)));
    auto ticket = mint_session_ticket(*device, session_id);
    if (!ticket) return Response::json(500, json::to_sorted_text(json::Value(json::Object{{"error", ticket.error().chain_text()}})));
    return Response::json(200, json::to_json(GrantView{std::move(session_id), std::move(ticket->ticket),
                                                       std::move(ticket->session_key)}));
}

// A connect link as the website writes it for one of the account's computers.
Response connect_link_for(const BackendState& state, const ConnectLinkOrder& order) {
    auto device = state.device(order.device_id);
    if (!device) return Response::json(404, R"({"error":"unknown device"})");
    const std::string session_id = crypto::hex(crypto::random_bytes(16));
    auto grant = session_grant_body(state, *device, session_id);
    if (!grant) return Response::json(500, json::to_sorted_text(json::Value(json::Object{{"error", grant.error().chain_text()}})));
    const json::Value& realtime = *grant->find("realtime");
    std::string link = "quillmarsh://connect";
    char joiner = '?';
    const auto pair = [&](std::string_view key, std::string_view value) {
        link += joiner;
        link += fmt::format("{}={}", key, form_encode(value));
        joiner = '&';
    };
    pair("device", device->id);
    pair("name", device->name);
    pair("channel", device->signaling_channel);
    pair("session", session_id);
    pair("ticket", *json::text_member(*grant, "ticket"));
    pair("key", *json::text_member(*grant, "key"));
    pair("rt", order.realtime_url.value_or(*json::text_member(realtime, "url")));
    pair("anon", *json::text_member(realtime, "anonKey"));
    pair("platform", "windows");
    return Response::json(200, json::to_sorted_text(json::Value(json::Object{{"link", link}})));
}

}  // namespace

void add_test_routes(Router& router, BackendState& state, Faults& faults) {
    // The hops of a redirect fault answer every method alike.
    for (const char* method : {"GET", "POST"}) {
        router.add(method, std::string(kRedirectHop), [](const Request& r) {
            const unsigned status = static_cast<unsigned>(std::stoul(r.query_value("status").value_or("302")));
            const unsigned left = static_cast<unsigned>(std::stoul(r.query_value("left").value_or("1")));
            Response response = Response::json(status, "");
            response.headers.emplace_back("Location", redirect_hop(status, left, r.query_value("to").value_or("/")));
            return response;
        });
    }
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
    router.add("POST", "/_test/connect-links", [&state](const Request& r) {
        return with_order<ConnectLinkOrder>(r, [&](const ConnectLinkOrder& order) { return connect_link_for(state, order); });
    });
    router.add("POST", "/_test/ice-servers", [&state](const Request& r) {
        auto body = json::parse(r.body);
        const json::Value* servers = body && body->as_object() ? body->find("iceServers") : nullptr;
        if (!servers || !servers->as_array()) return Response::json(400, R"({"error":"iceServers must be an array"})");
        state.set_ice_servers(json::to_sorted_text(*servers));
        return Response::json(200, R"({"ok":true})");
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
