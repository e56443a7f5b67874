#pragma once

// link.json: the browser linking attempt this computer started, or how it failed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::link {

inline constexpr const char* kLinkFile = "link.json";

struct Waiting {
    std::string state;
    std::string verifier;
    std::string url;  // the page given to the user, query included
    std::uint64_t started_at_ms = 0;
};

struct Failed {
    std::uint64_t failed_at_ms = 0;
    std::string reason;
    std::string error;
};

using Attempt = std::variant<Waiting, Failed>;

// Never fails: a missing, unreadable or unparsable file, or one of neither shape, is no attempt.
std::optional<Attempt> read_link_attempt(const std::filesystem::path& folder);
// Replaces link.json whole through the private write, as compact JSON.
Result<void> write_link_attempt(const std::filesystem::path& folder, const Attempt& attempt);
// Deletes link.json; every failure, a missing file included, is ignored.
void remove_link_attempt(const std::filesystem::path& folder);

}  // namespace quillmarsh::host::link

namespace quillmarsh::json {

template <>
struct Record<host::link::Waiting> {
    using R = host::link::Waiting;
    static constexpr std::string_view name = "Waiting";
    static constexpr auto members = std::tuple{member("state", &R::state), member("verifier", &R::verifier),
                                               member("url", &R::url), member("startedAtMs", &R::started_at_ms)};
};

template <>
struct Record<host::link::Failed> {
    using R = host::link::Failed;
    static constexpr std::string_view name = "Failed";
    static constexpr auto members = std::tuple{member("failedAtMs", &R::failed_at_ms), member("reason", &R::reason),
                                               member("error", &R::error)};
};

template <>
struct Untagged<host::link::Attempt> {
    static constexpr std::string_view name = "Attempt";
};

}  // namespace quillmarsh::json
