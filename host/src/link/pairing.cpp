#include "link/pairing.hpp"

#include "link/api_text.hpp"
#include "link/pairing_code.hpp"

namespace quillmarsh::host::pairing {
namespace {

std::optional<api::PairError> pairing_status_rule(long status) {
    // The body's explanation is never used for this endpoint.
    return status == 404 ? unknown_code_error() : api::server_pair_error();
}

}  // namespace

api::PairError invalid_code_error() {
    return {"invalid-code", "Enter the six-character code from Add computer in your dashboard."};
}

api::PairError unknown_code_error() {
    return {"unknown-code",
            "This code is unknown or was already used. Create a new one with Add computer in your dashboard."};
}

runtime::awaitable<PairOutcome> pair_with_code(config::Config& config, std::string code, api::Environment environment) {
    auto normalised = normalise_pairing_code(code);
    if (!normalised) co_return std::unexpected(invalid_code_error());
    auto client = api::ApiClient::create(config.api_base, std::move(environment.http));
    if (!client) co_return std::unexpected(api::server_pair_error());

    api::PairRequest request;
    request.code = std::move(*normalised);
    request.resolution = api::resolution_text(environment.display);
    auto sending = client->post_json("/api/agent/pair", request);
    auto answer = co_await std::move(sending);
    auto accepted = api::classify_pairing_answer(answer, &pairing_status_rule);
    if (!accepted) co_return std::unexpected(std::move(accepted.error()));

    config.link_confirmation_pending = false;
    if (auto stored = api::store_pairing(config, records::pairing_from(*accepted), accepted->account_email); !stored) {
        co_return std::unexpected(api::save_pair_error(stored.error()));
    }
    co_return std::move(*accepted);
}

}  // namespace quillmarsh::host::pairing
