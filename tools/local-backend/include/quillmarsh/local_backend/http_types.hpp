#pragma once

#include "quillmarsh/common/form_encoding.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmarsh::local_backend {

using Header = std::pair<std::string, std::string>;

// One request as the route modules see it, free of the server's own types.
struct Request {
    std::string method;
    std::string target;  // path and query as sent
    std::vector<Header> headers;
    std::string body;

    std::string_view path() const;
    std::string_view query() const;
    // First header of that name, compared without regard to letter case.
    std::optional<std::string> header(std::string_view name) const;
    // The token of "Authorization: Bearer TOKEN".
    std::optional<std::string> bearer_token() const;
    // One form-decoded query member.
    std::optional<std::string> query_value(std::string_view name) const;
};

struct Response {
    // Stall holds the request unanswered until the server stops; Close drops the connection.
    enum class Delivery { Answer, Stall, Close };

    unsigned status = 200;
    std::string content_type = "application/json";
    std::string body;
    std::vector<Header> headers;
    Delivery delivery = Delivery::Answer;

    static Response json(unsigned status, std::string body);
    static Response stall();
    static Response close();
};

// application/x-www-form-urlencoded, as browsers write query strings.
using quillmarsh::form_decode;
using quillmarsh::form_encode;

}  // namespace quillmarsh::local_backend
