#pragma once

#include <filesystem>
#include <string>

#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/local_backend/faults.hpp"
#include "quillmarsh/json/value.hpp"
#include "quillmarsh/local_backend/releases.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/local_backend/router.hpp"

namespace quillmarsh::local_backend {

// One function per route module; each adds its routes to the router.
void add_agent_routes(Router& router, BackendState& state);
void add_link_page_routes(Router& router, BackendState& state);
// The viewer app's sign-in, computers and session grants.
void add_app_routes(Router& router, BackendState& state);
// A ticket for one viewer session with the device, and the grant answer that carries it.
Result<SessionTicket> mint_session_ticket(const Device& device, const std::string& session_id);
Result<json::Value> session_grant_body(const BackendState& state, const Device& device, const std::string& session_id);
void add_test_routes(Router& router, BackendState& state, Faults& faults);
// The session interface page and its files from `folder`, under the page's content policy.
void add_native_ui_routes(Router& router, std::filesystem::path folder);
// The app release manifest, installer downloads and their test switches.
void add_release_routes(Router& router, Releases& releases);

}  // namespace quillmarsh::local_backend
