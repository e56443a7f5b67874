#include "quillmarsh/local_backend/http_types.hpp"

#include "quillmarsh/common/ascii.hpp"

namespace quillmarsh::local_backend {
std::string_view Request::path() const {
    std::string_view all(target);
    return all.substr(0, all.find('?'));
}

std::string_view Request::query() const {
    std::string_view all(target);
    auto mark = all.find('?');
    return mark == std::string_view::npos ? std::string_view() : all.substr(mark + 1);
}

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (ascii::equals_ignoring_case(key, name)) return value;
    }
    return std::nullopt;
}

std::optional<std::string> Request::bearer_token() const {
    auto value = header("authorization");
    constexpr std::string_view kScheme = "Bearer ";
    if (!value || value->size() <= kScheme.size() || !ascii::starts_with_ignoring_case(*value, kScheme)) {
        return std::nullopt;
    }
    return value->substr(kScheme.size());
}

std::optional<std::string> Request::query_value(std::string_view name) const {
    std::string_view rest = query();
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        auto eq = pair.find('=');
        if (form_decode(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    return std::nullopt;
}

Response Response::json(unsigned status, std::string body) {
    Response response;
    response.status = status;
    response.body = std::move(body);
    return response;
}

Response Response::stall() {
    Response response;
    response.delivery = Delivery::Stall;
    return response;
}

Response Response::close() {
    Response response;
    response.delivery = Delivery::Close;
    return response;
}

}  // namespace quillmarsh::local_backend
