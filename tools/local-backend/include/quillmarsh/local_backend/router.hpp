#pragma once

#include <functional>
#include <string>
#include <vector>

#include "quillmarsh/local_backend/http_types.hpp"

namespace quillmarsh::local_backend {

using Handler = std::function<Response(const Request&)>;

// Exact method and path matches; each route module adds its own routes.
class Router {
public:
    void add(std::string method, std::string path, Handler handler);
    // Every path that starts with `prefix`.
    void add_prefix(std::string method, std::string prefix, Handler handler);
    // 404 for an unknown path, 405 for a known path with another method.
    Response handle(const Request& request) const;

private:
    struct Route {
        std::string method;
        std::string path;
        Handler handler;
        bool prefix = false;
    };
    std::vector<Route> routes_;
};

}  // namespace quillmarsh::local_backend
