#pragma once

// How the update subcommands fail: a message for the user and one word for programs.

#include <expected>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::update {

struct UpdateFailure {
    std::string error;
    std::string reason;
};

using UpdateResult = std::expected<json::Value, UpdateFailure>;

inline constexpr std::string_view kCheckMessage = "Could not check for updates. Check your connection and try again.";
inline constexpr std::string_view kDownloadMessage =
    "Could not download the update. Check your connection and try again.";
inline constexpr std::string_view kVerificationMessage =
    "The update could not be verified, so it was not installed. Please try again later.";
inline constexpr std::string_view kUpToDateMessage = "Quillmarsh is up to date.";

UpdateFailure check_failure(std::string_view reason);
UpdateFailure failure_for_reason(std::string_view reason);
UpdateFailure disk_failure(const Error& error);
UpdateFailure disk_failure(std::string_view text);

}  // namespace quillmarsh::host::update
