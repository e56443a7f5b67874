#pragma once

// The web page's `input` action: its numbers are checked before anything reaches the host.

#include <optional>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/records/input.hpp"

namespace quillmarsh::viewer::input {

// The message when it reads and its numbers pass; probes and controller states never do.
std::optional<records::InputMessage> check_ui_pointer_values(const json::Value& value);

}  // namespace quillmarsh::viewer::input
