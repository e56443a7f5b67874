#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::viewer::signal {

namespace api_error {
struct SignInRequired {
    friend bool operator==(const SignInRequired&, const SignInRequired&) = default;
};
struct Refused {
    std::string message;
    std::optional<std::string> reason;
    friend bool operator==(const Refused&, const Refused&) = default;
};
struct Network {
    friend bool operator==(const Network&, const Network&) = default;
};
// The service answered, but not with what was asked for; no word about the user's connection.
struct NotUnderstood {
    friend bool operator==(const NotUnderstood&, const NotUnderstood&) = default;
};
}  // namespace api_error

// The failure of one account request.
using ApiError =
    std::variant<api_error::SignInRequired, api_error::Refused, api_error::Network, api_error::NotUnderstood>;
template <class T>
using ApiResult = std::expected<T, ApiError>;

// What the user reads for it, wherever it is shown or logged.
std::string account_error_text(const ApiError& error);
// The program's general error for it: its user text alone.
Error account_error(const ApiError& error);

// The backend origin, built in; test builds may point it elsewhere.
std::string account_origin();
// "QuillmarshApp/{version} (windows)"
std::string account_user_agent();
// A client for one request: 20 s, 10 MiB answers, the built-in roots, 10 redirects.
Result<http::Client> make_account_client();

// An answer's JSON value, or what it means as a failure.
ApiResult<json::Value> read_api_error(const Result<http::Answer>& outcome);

ApiResult<json::Value> api_post_json(std::string_view path, std::optional<std::string_view> token,
                                     const json::Value& body);
ApiResult<json::Value> api_get(std::string_view path, std::string_view token);

}  // namespace quillmarsh::viewer::signal
