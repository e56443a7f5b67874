#include "link/api.hpp"

#include <cstdio>

#include <openssl/crypto.h>

#include "config/config_account.hpp"
#include "config/config_store.hpp"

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
    options.max_redirects = kBackendRedirects;
    auto http = http::Client::create(std::move(options));
    if (!http) return fail(std::move(http.error()).context("could not set up the backend client"));
    return ApiClient(std::string(api_base), std::move(*http));
}

runtime::awaitable<Result<http::Answer>> ApiClient::post_text(std::string path, std::string json_body,
                                                              std::optional<std::string> agent_token) const {
    // Built outside a coroutine frame: the job owns copies; an aborted task stops the request.
    return runtime::cancellable_blocking([http = http_, url = base_ + path, body = std::move(json_body),
                                          token = std::move(agent_token)](std::stop_token stop) {
        auto answer = http.post(url, "application/json", body, token, stop);
        // Pool threads are detached and may still be ending when the process exits; OpenSSL's
        // state for this thread is freed now rather than by the thread's exit.
        OPENSSL_thread_stop();
        return answer;
    });
}

std::expected<PairResponse, PairError> classify_pairing_answer(const Result<http::Answer>& answer,
                                                               StatusRule status_rule) {
    if (!answer) return std::unexpected(network_pair_error());
    if (answer->success()) {
        auto response = answer->body ? records::read_pair_response(*answer->body) : fail(answer->body.error());
        if (!response) return std::unexpected(server_pair_error());
        return std::move(*response);
    }
    if (status_rule) {
        if (auto decided = status_rule(answer->status)) return std::unexpected(std::move(*decided));
    }
    ErrorBody body = records::read_error_body(answer->body.value_or(""));
    if (body.reason && body.error) {
        std::string reason = records::trim_unicode_space(*body.reason);
        std::string error = records::trim_unicode_space(*body.error);
        if (!reason.empty() && !error.empty()) return std::unexpected(PairError{std::move(reason), std::move(error)});
    }
    return std::unexpected(server_pair_error());
}

Result<void> store_pairing(config::Config& config, config::Pairing pairing, std::optional<std::string> account_email) {
    std::string device_id = pairing.device_id;
    config.pairing = std::move(pairing);
    if (auto saved = config::save_config(config); !saved) return saved;
    if (!account_email) {
        config::remove_account_file();
        return {};
    }
    if (auto saved = config::save_account(device_id, *account_email); !saved) {
        std::fputs(fmt::format("the account's email was not saved: {}\n", saved.error().chain_text()).c_str(), stderr);
    }
    return {};
}

}  // namespace quillmarsh::host::api
