#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "http_client.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/runtime/blocking.hpp"

namespace quillmarsh::host::api {

// A failure of the pairing endpoints: a machine-readable word and a sentence for the user.
struct PairError {
    std::string reason;
    std::string error;

    bool operator==(const PairError&) const = default;
};

PairError network_pair_error();
PairError server_pair_error();
// "Could not save the link on this computer: {chain}."
PairError save_pair_error(const Error& error);

// The host's client of the backend's agent endpoints: the API base without trailing "/" and one
// HTTP client, shared by every request of the command (or of the agent's run).
class ApiClient {
public:
    static Result<ApiClient> create(std::string_view api_base, http::Options options = {});

    const std::string& base() const { return base_; }
    // POST to base + path with a JSON body; the agent token, when given, as the bearer token.
    // The request runs on the runtime's blocking pool; several may run at once.
    runtime::awaitable<Result<http::Answer>> post_json(std::string path, std::string json_body,
                                                     std::optional<std::string> agent_token = std::nullopt) const;

private:
    ApiClient(std::string base, http::Client http) : base_(std::move(base)), http_(std::move(http)) {}
    std::string base_;
    http::Client http_;
};

}  // namespace quillmarsh::host::api
