#include "link/heartbeat.hpp"

#include <fmt/format.h>

namespace quillmarsh::host::heartbeat {

std::string heartbeat_body(const HeartbeatInput& input) {
    return json::to_json(HeartbeatRequest{.device_id = input.device_id,
                                          .agent_version = QUILLMARSH_HOST_VERSION,
                                          .reachability = input.reachability,
                                          .account = input.account});
}

Result<HeartbeatResponse> heartbeat_outcome(long status, const Result<std::string>& body) {
    if (status == 403) return fail(Error::removed());
    if (status >= 400 && status <= 599) return fail(fmt::format("the backend answered with HTTP status {}", status));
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
