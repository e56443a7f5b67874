#include <fmt/format.h>

#include "quillmarsh/local_backend/http_types.hpp"
#include "routes.hpp"

namespace quillmarsh::local_backend {
namespace {

// The real page asks the user to sign in; here the configured account is signed in at once and
// the browser is sent on to the host's link address.
Response link_page(BackendState& state, const Request& request) {
    auto challenge = request.query_value("challenge");
    auto link_state = request.query_value("state");
    if (!challenge || !link_state || challenge->empty() || link_state->empty()) {
        Response response = Response::json(400, "<html><body>This link page needs a challenge and a state.</body></html>");
        response.content_type = "text/html";
        return response;
    }
    auto name = request.query_value("name");
    std::string code = state.approve_link(std::move(*challenge), name && !name->empty() ? name : std::nullopt);
    std::string target = fmt::format("quillmarsh-host://link?code={}&state={}", form_encode(code), form_encode(*link_state));
    Response response = Response::json(302, fmt::format("<html><body><a href=\"{0}\">{0}</a></body></html>", target));
    response.content_type = "text/html";
    response.headers.emplace_back("Location", std::move(target));
    return response;
}

}  // namespace

void add_link_page_routes(Router& router, BackendState& state) {
    router.add("GET", "/app/link", [&state](const Request& request) { return link_page(state, request); });
}

}  // namespace quillmarsh::local_backend
