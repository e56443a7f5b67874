#include "link/link.hpp"

#include <cstdio>
#include <cstdlib>

#include "link/api_text.hpp"
#include "config/config_account.hpp"
#include "config/config_paths.hpp"
#include "config/config_store.hpp"
#include "link/link_attempt.hpp"
#include "link/link_rules.hpp"
#include "link/link_url.hpp"
#include "startup/output.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::link {
namespace {

void note(std::string_view line) { std::fputs(fmt::format("{}\n", line).c_str(), stderr); }

bool same_state(std::string_view a, std::string_view b) {
    return crypto::constant_time_equal(crypto::as_bytes(a), crypto::as_bytes(b));
}

std::optional<std::string_view> computer_name() {
    const char* name = std::getenv("COMPUTERNAME");
    if (!name) return std::nullopt;
    return std::string_view(name);
}

// Steps 1 to 9 of finishing; `state` is set once a waiting attempt is matched.
runtime::awaitable<LinkOutcome> exchange(config::Config& config, std::string line, api::Environment environment,
                                         const UnixClock& clock, const std::filesystem::path& folder,
                                         std::optional<std::string>& state) {
    const std::uint64_t now = clock();
    auto link = parse_link_url(line);
    if (!link) {
        note("ignored something that is not a Quillmarsh link");
        co_return Ignored{};
    }
    auto attempt = read_link_attempt(folder);
    const Waiting* waiting = attempt ? std::get_if<Waiting>(&*attempt) : nullptr;
    if (!waiting) {
        note("ignored a link this computer did not start");
        co_return Ignored{};
    }
    if (link_attempt_expired(now, waiting->started_at_ms)) {
        state = waiting->state;
        co_return expired_here_error();
    }
    if (!same_state(link->state, waiting->state)) {
        note("ignored a link this computer did not start");
        co_return Ignored{};
    }
    state = waiting->state;
    if (auto base = api_base_of_page_url(waiting->url)) config.api_base = std::move(*base);

    auto client = api::ApiClient::create(config.api_base, std::move(environment.http));
    if (!client) co_return api::server_pair_error();
    api::LinkRequest request;
    request.code = std::move(link->code);
    request.verifier = waiting->verifier;
    request.resolution = api::resolution_text(environment.display);
    auto sending = client->post_json("/api/agent/link", request);
    auto answer = co_await std::move(sending);
    auto accepted = api::classify_pairing_answer(answer);
    if (!accepted) co_return std::move(accepted.error());

    config.link_confirmation_pending = true;
    if (auto stored = api::store_pairing(config, records::pairing_from(*accepted), accepted->account_email); !stored) {
        co_return api::save_pair_error(stored.error());
    }
    co_return Linked{accepted->device_name, accepted->account_email};
}

// A failure replaces only the attempt it concerned: another begin may have replaced it meanwhile.
void record_failure(const std::filesystem::path& folder, const std::string& state, const api::PairError& failure,
                    std::uint64_t now) {
    auto attempt = read_link_attempt(folder);
    const Waiting* waiting = attempt ? std::get_if<Waiting>(&*attempt) : nullptr;
    if (!waiting || !same_state(waiting->state, state)) return;
    if (!write_link_attempt(folder, Failed{now, failure.reason, failure.error})) remove_link_attempt(folder);
}

}  // namespace

api::PairError expired_here_error() {
    return {"expired-here", "Linking took longer than ten minutes. Choose Sign in to link to try again."};
}

Result<std::string> begin_link(std::string_view api_base, std::optional<std::string> name, const UnixClock& clock) {
    auto folder = config::config_dir();
    if (!folder) return fail(std::move(folder.error()));
    const std::uint64_t started_at = clock();
    const std::string device_name = link_device_name(name, computer_name());
    std::string state = make_link_token();
    std::string verifier = make_link_token();
    auto url = link_page_url(api_base, link_challenge(verifier), state, device_name);
    if (!url) return fail(std::move(url.error()));
    if (auto written = write_link_attempt(*folder, Waiting{std::move(state), std::move(verifier), *url, started_at});
        !written) {
        return fail(std::move(written.error()));
    }
    return std::move(*url);
}

runtime::awaitable<LinkOutcome> finish_link(config::Config& config, std::string line, api::Environment environment,
                                            UnixClock clock) {
    auto folder = config::config_dir();
    if (!folder) co_return api::save_pair_error(folder.error());
    std::optional<std::string> state;
    auto exchanging = exchange(config, std::move(line), std::move(environment), clock, *folder, state);
    LinkOutcome outcome = co_await std::move(exchanging);
    if (std::holds_alternative<Linked>(outcome)) {
        remove_link_attempt(*folder);
    } else if (const auto* failure = std::get_if<api::PairError>(&outcome); failure && state) {
        record_failure(*folder, *state, *failure, clock());
    }
    co_return outcome;
}

Result<void> confirm_link(config::Config& config, std::string_view line) {
    if (!config.link_confirmation_pending) return fail("no link is awaiting confirmation");
    if (!config.pairing) return fail("no linked computer");
    if (api::trim_white_space(line) != config.pairing->device_id) return fail("the linked computer changed");
    auto folder = config::config_dir();
    if (!folder || !config::read_account(*folder, config.pairing->device_id)) {
        return fail("the linked account's email is unavailable");
    }
    config.link_confirmation_pending = false;
    return config::save_config(config);
}

Result<void> cancel_link() {
    auto folder = config::config_dir();
    if (!folder) return fail(std::move(folder.error()));
    remove_link_attempt(*folder);
    return {};
}

json::Value link_state_json(const std::filesystem::path& folder, std::uint64_t now_ms) {
    auto attempt = read_link_attempt(folder);
    if (!attempt) return nullptr;
    json::Value state;
    if (const auto* failed = std::get_if<Failed>(&*attempt)) {
        state.set("error", failed->error);
        state.set("reason", failed->reason);
        state.set("state", "failed");
        return state;
    }
    const auto& waiting = std::get<Waiting>(*attempt);
    const std::uint64_t age = now_ms > waiting.started_at_ms ? now_ms - waiting.started_at_ms : 0;
    if (age > kLinkAttemptLifetimeMs) {
        state.set("state", "expired");
        return state;
    }
    state.set("startedAtMs", waiting.started_at_ms);
    state.set("state", "waiting");
    state.set("url", waiting.url);
    return state;
}

json::Value link_begin_json(const Result<std::string>& begun) {
    if (!begun) return output::json_failure("begin", "Could not start linking. Please try again.");
    json::Value result;
    result.set("ok", true);
    result.set("url", *begun);
    return result;
}

json::Value link_finish_json(const LinkOutcome& outcome) {
    json::Value result;
    if (const auto* linked = std::get_if<Linked>(&outcome)) {
        result.set("accountEmail", linked->account_email ? json::Value(*linked->account_email) : json::Value(nullptr));
        result.set("deviceName", linked->device_name);
        result.set("ok", true);
    } else if (std::holds_alternative<Ignored>(outcome)) {
        result.set("ignored", true);
        result.set("ok", true);
    } else {
        const auto& failure = std::get<api::PairError>(outcome);
        result = output::json_failure(failure.reason, failure.error);
    }
    return result;
}

}  // namespace quillmarsh::host::link
