#pragma once

// update.json: the last successful check and the postponement made with `update later`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "update/release_entry.hpp"

namespace quillmarsh::host::update {

struct State {
    std::optional<Entry> entry;
    std::string latest;
    std::uint64_t checked_at_ms = 0;
    std::optional<std::string> snoozed_version;
    std::uint64_t snoozed_until_ms = 0;
};

inline constexpr std::string_view kStateFileName = "update.json";

std::optional<State> parse_update_state(std::string_view text);
// Any missing, unreadable or damaged file reads as no state.
std::optional<State> load_update_state(const std::filesystem::path& config_folder);
Result<void> save_update_state(const State& state, const std::filesystem::path& config_folder);

}  // namespace quillmarsh::host::update

template <>
struct quillmarsh::json::Record<quillmarsh::host::update::State> {
    using S = quillmarsh::host::update::State;
    static constexpr std::string_view name = "UpdateState";
    static constexpr auto members = std::tuple{
        member("entry", &S::entry),
        member("latest", &S::latest),
        member("checkedAtMs", &S::checked_at_ms),
        member("snoozedVersion", &S::snoozed_version),
        member("snoozedUntilMs", &S::snoozed_until_ms, kDefaulted),
    };
};
