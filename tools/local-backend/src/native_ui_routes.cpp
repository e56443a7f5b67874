#include <cctype>
#include <fstream>
#include <sstream>

#include "quillmarsh/local_backend/http_types.hpp"
#include "routes.hpp"

namespace quillmarsh::local_backend {
namespace {

constexpr const char* kPolicy = "default-src 'self'; img-src 'self' data:; frame-src 'none'";

std::string_view content_type_of(std::string_view name) {
    if (name.ends_with(".html")) return "text/html; charset=utf-8";
    if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) return "text/css; charset=utf-8";
    if (name.ends_with(".png")) return "image/png";
    if (name.ends_with(".svg")) return "image/svg+xml";
    return "application/octet-stream";
}

// A plain file name of the page's folder: no folders, no dot files.
bool plain_name(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}

Response page_file(const std::filesystem::path& folder, std::string_view name) {
    Response response;
    response.headers.emplace_back("Content-Security-Policy", kPolicy);
    response.headers.emplace_back("Cache-Control", "no-store");
    std::ifstream file;
    if (plain_name(name)) file.open(folder / std::string(name), std::ios::binary);
    if (!file.is_open()) {
        response.status = 404;
        response.content_type = "text/plain";
        response.body = "not found";
        return response;
    }
    std::ostringstream body;
    body << file.rdbuf();
    response.content_type = std::string(content_type_of(name));
    response.body = std::move(body).str();
    return response;
}

}  // namespace

void add_native_ui_routes(Router& router, std::filesystem::path folder) {
    // The home window's page lives beside the session page, in the same origin and path.
    const std::filesystem::path home = folder.parent_path() / "home";
    router.add("GET", "/native-ui/home", [home](const Request&) { return page_file(home, "index.html"); });
    router.add_prefix("GET", "/native-ui/home/", [home](const Request& request) {
        std::string_view name = request.path().substr(std::string_view("/native-ui/home/").size());
        return page_file(home, name.empty() ? "index.html" : name);
    });
    router.add("GET", "/native-ui", [folder](const Request&) { return page_file(folder, "index.html"); });
    router.add_prefix("GET", "/native-ui/", [folder](const Request& request) {
        std::string_view name = request.path().substr(std::string_view("/native-ui/").size());
        return page_file(folder, name.empty() ? "index.html" : name);
    });
}

}  // namespace quillmarsh::local_backend
