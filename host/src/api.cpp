#include "api.hpp"

namespace quillmarsh::host::api {

PairError network_pair_error() {
    return {"network", "Quillmarsh could not be reached. Check your internet connection and try again."};
}

PairError server_pair_error() {
    return {"server", "Could not link this computer right now. Please try again in a moment."};
}

PairError save_pair_error(const Error& error) {
    return {"save", fmt::format("Could not save the link on this computer: {}.", error.chain_text())};
}

Result<ApiClient> ApiClient::create(std::string_view api_base, http::Options options) {
    while (api_base.ends_with('/')) api_base.remove_suffix(1);
    auto http = http::Client::create(std::move(options));
    if (!http) return fail(std::move(http.error()).context("could not set up the backend client"));
    return ApiClient(std::string(api_base), std::move(*http));
}

runtime::awaitable<Result<http::Answer>> ApiClient::post_json(std::string path, std::string json_body,
                                                            std::optional<std::string> agent_token) const {
    // The job owns copies: it runs to its end even when the awaiting task is aborted.
    return runtime::blocking([http = http_, url = base_ + path, body = std::move(json_body),
                              token = std::move(agent_token)] { return http.post(url, "application/json", body, token); });
}

}  // namespace quillmarsh::host::api
