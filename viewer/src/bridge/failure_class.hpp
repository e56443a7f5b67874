#pragma once

// The classification of failure and end texts (the hot keys are input/shell_keys.hpp).

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "bridge/to_ui.hpp"

namespace quillmarsh::viewer::bridge {

FailureReason classify_failure(std::string_view text);
std::pair<ConnectionState, std::optional<FailureReason>> classify_session_end(std::string_view text);

}  // namespace quillmarsh::viewer::bridge
