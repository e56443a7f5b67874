#include "update/update_check.hpp"

#include <chrono>

#include "config/config_paths.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/runtime/time.hpp"
#include "update/update_fetch.hpp"
#include "update/update_state.hpp"
#include "update/update_summary.hpp"
#include "update/updates_folder.hpp"
#include "update/version.hpp"

namespace quillmarsh::host::update {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::update"};

// The manifest body, or the reason it could not be had.
runtime::awaitable<std::expected<std::string, std::string>> fetch_manifest(const UpdateEndpoint& endpoint) {
    auto fetch = fetch_update_url(kManifestRequestLimit, endpoint, "/api/app/release");
    auto answer = co_await std::move(fetch);
    if (!answer) co_return std::unexpected(std::string("network"));
    std::string body;
    while (true) {
        auto read = answer->body.next();
        auto piece = co_await std::move(read);
        if (!piece) co_return std::unexpected(std::string("network"));
        if (!*piece) co_return body;
        if (body.size() + (*piece)->size() > kMaxManifestBytes) co_return std::unexpected(std::string("manifest"));
        body += **piece;
    }
}

json::Value check_result(std::optional<std::string_view> latest, bool available, bool snoozed) {
    json::Value result;
    result.set("ok", true);
    result.set("current", host_version());
    result.set("latest", latest ? json::Value(*latest) : json::Value(nullptr));
    result.set("available", available);
    result.set("snoozed", snoozed);
    return result;
}

}  // namespace

runtime::awaitable<UpdateResult> check_for_update_in(CheckInputs inputs, std::filesystem::path config_folder) {
    const std::uint64_t now_ms = unix_time_ms();
    auto endpoint = update_endpoint(inputs.backend_origin);
    if (!endpoint) co_return std::unexpected(check_failure("network"));

    auto fetching = runtime::timeout(kManifestRequestLimit, fetch_manifest(*endpoint));
    auto body = co_await std::move(fetching);
    if (!body) co_return std::unexpected(check_failure("network"));
    if (!*body) co_return std::unexpected(check_failure(body->error()));

    auto manifest = json::parse(**body, json::kHost);
    if (!manifest) co_return std::unexpected(check_failure("manifest"));
    auto element = select_release_entry(*manifest, inputs.platform);
    if (!element) co_return std::unexpected(check_failure("manifest"));
    const json::Value* version = element->find("version");
    if (!version || !version->as_string()) co_return std::unexpected(check_failure("manifest"));
    auto order = compare_versions(*version->as_string(), host_version());
    if (!order) co_return std::unexpected(check_failure("manifest"));
    const bool newer = *order == Order::Greater;
    auto entry = json::from_value<Entry>(*element);
    if (!entry) co_return std::unexpected(check_failure(newer ? "signature" : "manifest"));
    if (newer && !verify_update_signature(*entry, inputs.anchor)) co_return std::unexpected(check_failure("signature"));

    State state = load_update_state(config_folder).value_or(State{});
    state.latest = entry->version;
    state.checked_at_ms = now_ms;
    state.entry = std::move(*entry);
    auto stored = clean_updates_folder(config_folder, newer ? std::optional<std::string_view>(state.entry->name) : std::nullopt,
                                       std::filesystem::file_time_type::clock::now());
    if (stored) stored = save_update_state(state, config_folder);
    if (!stored) {
        log::warn(kLog, "could not save the update check: {}", stored.error().chain_text());
        co_return std::unexpected(check_failure("manifest"));
    }
    co_return check_result(version_core(state.latest), newer, is_snoozed(state, newer, now_ms));
}

runtime::awaitable<UpdateResult> check_for_update(CheckInputs inputs) {
    if (inputs.packaged || (inputs.platform != "windows" && inputs.platform != "macos")) {
        co_return check_result(std::nullopt, false, false);
    }
    auto folder = config::config_dir();
    if (!folder) co_return std::unexpected(check_failure("manifest"));
    auto checking = check_for_update_in(std::move(inputs), std::move(*folder));
    co_return co_await std::move(checking);
}

}  // namespace quillmarsh::host::update
