#include "heartbeat.hpp"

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

}  // namespace quillmarsh::host::heartbeat
