#pragma once

// Linking this computer by signing in in the browser: begin, finish, confirm and cancel.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "link/api.hpp"
#include "config/config.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::link {

// Unix milliseconds; tests give their own clock.
using UnixClock = std::function<std::uint64_t()>;

struct Linked {
    std::string device_name;
    std::optional<std::string> account_email;
};
struct Ignored {};
using LinkOutcome = std::variant<Linked, Ignored, api::PairError>;

api::PairError expired_here_error();

// Records a new attempt in link.json (replacing any) and returns the page to open.
Result<std::string> begin_link(std::string_view api_base, std::optional<std::string> name,
                               const UnixClock& clock = unix_time_ms);

// Takes the quillmarsh-host://link address the browser handed over, checks it against the
// attempt and exchanges it for a pairing that awaits confirmation. Every problem is an outcome.
runtime::awaitable<LinkOutcome> finish_link(config::Config& config, std::string line, api::Environment environment = {},
                                            UnixClock clock = unix_time_ms);

// Clears the pending confirmation once the app shows the linked account for this device id.
Result<void> confirm_link(config::Config& config, std::string_view line);

// Forgets a started attempt; succeeds without one.
Result<void> cancel_link();

// The `link` member of `status --json`: null, or the attempt's state.
json::Value link_state_json(const std::filesystem::path& folder, std::uint64_t now_ms);

// The --json objects of `link begin` (failures as the one-line failure) and `link finish`.
json::Value link_begin_json(const Result<std::string>& begun);
json::Value link_finish_json(const LinkOutcome& outcome);

}  // namespace quillmarsh::host::link
