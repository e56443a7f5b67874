#include "link/heartbeat.hpp"

#include <string_view>

#include <fmt/format.h>

namespace quillmarsh::host::heartbeat {

namespace {

// The standard reason phrases of the failure statuses; the client keeps only the status code.
std::string_view reason_phrase(long status) {
    switch (status) {
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 402: return "Payment Required";
        case 404: return "Not Found";
        case 405: return "Method Not Allowed";
        case 406: return "Not Acceptable";
        case 407: return "Proxy Authentication Required";
        case 408: return "Request Timeout";
        case 409: return "Conflict";
        case 410: return "Gone";
        case 411: return "Length Required";
        case 412: return "Precondition Failed";
        case 413: return "Payload Too Large";
        case 414: return "URI Too Long";
        case 415: return "Unsupported Media Type";
        case 416: return "Range Not Satisfiable";
        case 417: return "Expectation Failed";
        case 421: return "Misdirected Request";
        case 422: return "Unprocessable Entity";
        case 425: return "Too Early";
        case 426: return "Upgrade Required";
        case 428: return "Precondition Required";
        case 429: return "Too Many Requests";
        case 431: return "Request Header Fields Too Large";
        case 451: return "Unavailable For Legal Reasons";
        case 500: return "Internal Server Error";
        case 501: return "Not Implemented";
        case 502: return "Bad Gateway";
        case 503: return "Service Unavailable";
        case 504: return "Gateway Timeout";
        case 505: return "HTTP Version Not Supported";
        case 506: return "Variant Also Negotiates";
        case 507: return "Insufficient Storage";
        case 508: return "Loop Detected";
        case 510: return "Not Extended";
        case 511: return "Network Authentication Required";
        default: return {};
    }
}

std::string status_error(long status) {
    const auto phrase = reason_phrase(status);
    if (phrase.empty()) return fmt::format("the backend answered with HTTP status {}", status);
    return fmt::format("the backend answered with HTTP status {} {}", status, phrase);
}

}  // namespace

std::string heartbeat_body(const HeartbeatInput& input) {
    return json::to_json(HeartbeatRequest{.device_id = input.device_id,
                                          .agent_version = QUILLMARSH_HOST_VERSION,
                                          .reachability = input.reachability,
                                          .account = input.account});
}

Result<HeartbeatResponse> heartbeat_outcome(long status, const Result<std::string>& body) {
    if (status == 403) return fail(Error::removed());
    if (status >= 400 && status <= 599) return fail(status_error(status));
    if (!body) return fail(body.error().context("could not read the heartbeat answer"));
    auto answer = json::read<HeartbeatResponse>(*body);
    if (!answer) return fail(std::move(answer.error()).context("the heartbeat answer is not valid"));
    return *answer;
}

runtime::awaitable<Result<HeartbeatResponse>> send_heartbeat(const PostJson& post, HeartbeatInput input) {
    std::string body = heartbeat_body(input);
    std::string path(kPath);
    auto request = post(std::move(path), std::move(body), std::move(input.agent_token));
    auto answer = co_await std::move(request);
    if (!answer) co_return fail(std::move(answer.error()));
    co_return heartbeat_outcome(answer->status, answer->body);
}

HeartbeatSender heartbeat_sender(PostJson post) {
    return [post = std::move(post)](HeartbeatInput input) { return send_heartbeat(post, std::move(input)); };
}

}  // namespace quillmarsh::host::heartbeat
