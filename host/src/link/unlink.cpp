#include "link/unlink.hpp"

#include "config/config_store.hpp"
#include "startup/output.hpp"
#include "quillmarsh/json/json.hpp"

namespace quillmarsh::host::unlink {

bool removed_by(const Result<http::Answer>& answer) {
    if (!answer) return false;
    // 403: the backend no longer accepts this computer's token, so it is no longer in the account.
    if (answer->status == 403) return true;
    return answer->success() && answer->body && json::parse(*answer->body, json::kHost).has_value();
}

runtime::awaitable<Result<UnlinkResult>> unlink_computer(config::Config& config, api::Environment environment) {
    UnlinkResult result;
    if (config.pairing) {
        if (auto client = api::ApiClient::create(config.api_base, std::move(environment.http))) {
            auto sending = client->post_json("/api/agent/unlink", api::UnlinkRequest{config.pairing->device_id},
                                             config.pairing->agent_token);
            auto answer = co_await std::move(sending);
            result.removed_from_account = removed_by(answer);
        }
        if (!result.removed_from_account) {
            result.error = fmt::format(
                "Unlinked on this computer. Quillmarsh could not be reached, so remove {} in your dashboard too.",
                config.pairing->device_name);
        }
    }
    if (auto cleared = config::clear_pairing(config); !cleared) co_return fail(std::move(cleared.error()));
    co_return result;
}

json::Value unlink_json(const UnlinkResult& result) {
    json::Value value;
    value.set("ok", true);
    value.set("removedFromAccount", result.removed_from_account);
    if (result.error) value.set("error", *result.error);
    return value;
}

std::string unlink_text(const UnlinkResult& result) {
    if (result.error) return *result.error;
    if (result.removed_from_account) return "Unlinked: this computer was removed from your account.";
    return "This computer was not linked.";
}

runtime::awaitable<Result<void>> run_unlink(config::Config& config, cli::Unlink command) {
    auto unlinking = unlink_computer(config);
    auto result = co_await std::move(unlinking);
    if (!result) co_return fail(std::move(result.error()));
    if (command.json) {
        output::print_stdout(unlink_json(*result));
    } else {
        output::print_line(unlink_text(*result));
    }
    co_return Result<void>{};
}

}  // namespace quillmarsh::host::unlink
