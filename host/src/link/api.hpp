#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "link/api_records.hpp"
#include "config/config.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/json.hpp"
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

// What the account requests take from their surroundings; tests shorten the limit and trust the
// local backend's authority.
// The host's HTTP client settings before a caller's changes.
inline http::Options host_http_options() { return {.user_agent = "quillmarsh-host/" QUILLMARSH_HOST_VERSION}; }
// The backend's redirects are followed, at most this many per call.
inline constexpr long kBackendRedirects = 10;

struct Environment {
    http::Options http = host_http_options();
    // The first display's size in pixels, when one is known.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> display;
};

// The host's client of the backend's agent endpoints: the API base without trailing "/" and one
// HTTP client, shared by every request of the command (or of the agent's run).
class ApiClient {
public:
    static Result<ApiClient> create(std::string_view api_base, http::Options options = host_http_options());

    const std::string& base() const { return base_; }

    // POST to base + path with the record written as compact JSON; the agent token, when given, as
    // the bearer token. The request runs on the runtime's blocking pool; several may run at once.
    template <class Body>
    runtime::awaitable<Result<http::Answer>> post_json(std::string path, const Body& body,
                                                       std::optional<std::string> agent_token = std::nullopt) const {
        return post_text(std::move(path), json::to_json(body), std::move(agent_token));
    }

    // The same POST of a body already written as JSON.
    runtime::awaitable<Result<http::Answer>> post_text(std::string path, std::string json_body,
                                                       std::optional<std::string> agent_token) const;

private:
    ApiClient(std::string base, http::Client http) : base_(std::move(base)), http_(std::move(http)) {}
    std::string base_;
    http::Client http_;
};

// A caller's own rule for a failure status, applied before the backend's ErrorBody is consulted.
using StatusRule = std::optional<PairError> (*)(long status);

// The failure classification of the pairing endpoints: no answer is "network"; a success status
// with an unreadable body is "server" (a blank e-mail in an accepted answer reads as none); a failure status goes to `status_rule`, then to the
// backend's trimmed reason and error when both have text, else "server".
std::expected<PairResponse, PairError> classify_pairing_answer(const Result<http::Answer>& answer,
                                                               StatusRule status_rule = nullptr);

// Replaces the pairing and saves config.json (its error is returned); then saves the e-mail for the
// new device, or removes account.json without one. Failing that only warns on standard error.
Result<void> store_pairing(config::Config& config, config::Pairing pairing, std::optional<std::string> account_email);

}  // namespace quillmarsh::host::api
