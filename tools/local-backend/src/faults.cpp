#include "quillmarsh/local_backend/faults.hpp"

namespace quillmarsh::local_backend {

Fault Fault::status_with(unsigned status, std::string body) {
    return Fault{Kind::Status, status, std::move(body)};
}

Fault Fault::bad_body(std::string body) {
    return Fault{Kind::BadBody, 200, std::move(body), "text/html"};
}

Fault Fault::stall() { return Fault{Kind::Stall}; }

Fault Fault::close() { return Fault{Kind::Close}; }

Response Fault::response() const {
    switch (kind) {
        case Kind::Stall: return Response::stall();
        case Kind::Close: return Response::close();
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
