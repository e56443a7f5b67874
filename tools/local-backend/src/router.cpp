#include "quillmarsh/local_backend/router.hpp"

namespace quillmarsh::local_backend {

void Router::add(std::string method, std::string path, Handler handler) {
    routes_.push_back({std::move(method), std::move(path), std::move(handler)});
}

void Router::add_prefix(std::string method, std::string prefix, Handler handler) {
    routes_.push_back({std::move(method), std::move(prefix), std::move(handler), true});
}

Response Router::handle(const Request& request) const {
    bool path_known = false;
    for (const auto& route : routes_) {
        if (route.prefix ? !request.path().starts_with(route.path) : route.path != request.path()) continue;
        if (route.method == request.method) return route.handler(request);
        path_known = true;
    }
    if (path_known) return Response::json(405, R"({"reason":"method","error":"Method not allowed."})");
    return Response::json(404, R"({"reason":"not-found","error":"Not found."})");
}

}  // namespace quillmarsh::local_backend
