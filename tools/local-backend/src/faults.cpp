#include "quillmarsh/local_backend/faults.hpp"

#include <fmt/format.h>

namespace quillmarsh::local_backend {

Fault Fault::status_with(unsigned status, std::string body) {
    return Fault{Kind::Status, status, std::move(body)};
}

Fault Fault::bad_body(std::string body) {
    return Fault{Kind::BadBody, 200, std::move(body), "text/html"};
}

Fault Fault::stall() { return Fault{Kind::Stall}; }

Fault Fault::close() { return Fault{Kind::Close}; }

Fault Fault::redirect(unsigned status, unsigned hops, std::string path) {
    Fault fault{Kind::Redirect, status};
    fault.location = redirect_hop(status, hops, path);
    return fault;
}

std::string redirect_hop(unsigned status, unsigned hops, const std::string& path) {
    if (hops <= 1) return path + "?arrived=1";
    return fmt::format("{}?left={}&status={}&to={}", kRedirectHop, hops - 1, status, form_encode(path));
}

Response Fault::response() const {
    switch (kind) {
        case Kind::Stall: return Response::stall();
        case Kind::Close: return Response::close();
        case Kind::Redirect: {
            Response response = Response::json(status, "");
            response.headers.emplace_back("Location", location);
            return response;
        }
        case Kind::Status:
        case Kind::BadBody: break;
    }
    Response response = Response::json(status, body);
    response.content_type = content_type;
    return response;
}

void Faults::set(std::string path, Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.insert_or_assign(std::move(path), std::move(fault));
}

void Faults::clear(const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_.erase(path);
}

void Faults::clear_all() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> Faults::find(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    return it->second;
}

}  // namespace quillmarsh::local_backend
