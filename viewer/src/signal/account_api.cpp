#include "signal/account_api.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "logging/process_log.hpp"
#include "quillmarsh/json/members.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"
#include "quillmarsh/realtime/root_certificates.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"

namespace quillmarsh::viewer::signal {
namespace {

constexpr std::size_t kLongestAnswer = 10485760;
constexpr std::string_view kRefusedText = "Quillmarsh refused this request";

}  // namespace

std::string account_error_text(const ApiError& error) {
    if (std::holds_alternative<api_error::SignInRequired>(error)) return "Sign in to Quillmarsh again";
    if (const auto* refused = std::get_if<api_error::Refused>(&error)) return refused->message;
    if (std::holds_alternative<api_error::NotUnderstood>(error)) {
        return "Quillmarsh answered in a way this viewer does not understand. Try again later, or update Quillmarsh.";
    }
    return "Could not reach Quillmarsh. Check your internet connection";
}

Error account_error(const ApiError& error) { return Error(account_error_text(error)); }

std::string account_origin() {
    return trust_anchors::test_setting("QUILLMARSH_TEST_ORIGIN").value_or(std::string(trust_anchors::backend_origin()));
}

std::string account_user_agent() { return fmt::format("QuillmarshApp/{} (windows)", logging::kVersion); }

Result<http::Client> make_account_client() {
    http::Options options{.user_agent = account_user_agent(), .total_limit = std::chrono::seconds(20),
                          .max_body_bytes = kLongestAnswer, .max_redirects = 10};
    if (auto ca_file = trust_anchors::test_setting("QUILLMARSH_TEST_CA_FILE")) {
        options.ca_file = *ca_file;
    } else {
        auto extra = trust_anchors::extra_root_certificates();
        if (!extra) return fail(std::move(extra.error()));
        options.ca_pem = std::string(realtime::builtin_root_certificates()) + *extra;
    }
    return http::Client::create(std::move(options));
}

ApiResult<json::Value> read_api_error(const Result<http::Answer>& outcome) {
    if (!outcome) return std::unexpected(api_error::Network{});
    const long status = outcome->status;
    if (status == 204) return json::Value();
    json::Value value;
    if (outcome->body && !outcome->body->empty()) {
        if (auto parsed = json::parse(*outcome->body, json::kViewerLoose)) value = std::move(*parsed);
    }
    if (status >= 200 && status <= 299) return value;
    if (status == 401) return std::unexpected(api_error::SignInRequired{});
    if (status >= 400 && status <= 499) {
        const std::string* message = json::text_member(value, "error");
        const std::string* reason = json::text_member(value, "reason");
        return std::unexpected(api_error::Refused{.message = message ? *message : std::string(kRefusedText),
                                                  .reason = reason ? std::optional(*reason) : std::nullopt});
    }
    return std::unexpected(api_error::Network{});
}

ApiResult<json::Value> api_post_json(std::string_view path, std::optional<std::string_view> token,
                                     const json::Value& body) {
    auto client = make_account_client();
    if (!client) return std::unexpected(api_error::Network{});
    std::string text;
    json::Writer writer(text, json::Layout::Pretty);
    writer.value(body);
    const std::string url = account_origin() + std::string(path);
    return read_api_error(client->post(url, "application/json; charset=utf-8", text, token));
}

ApiResult<json::Value> api_get(std::string_view path, std::string_view token) {
    auto client = make_account_client();
    if (!client) return std::unexpected(api_error::Network{});
    return read_api_error(client->get(account_origin() + std::string(path), token));
}

}  // namespace quillmarsh::viewer::signal
