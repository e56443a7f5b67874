#pragma once

// The one-line failure text of a connection attempt.

#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::connection {

// The user text of an I/O error, known by its system text ("connection refused (os error 111)"); nothing
// for any other error.
std::optional<std::string> io_error_text(const std::string& message);

// The chain's texts outermost first, I/O errors by their user texts, repeats left out, joined by ": ".
std::string connection_error_text(const Error& error);

}  // namespace quillmarsh::viewer::connection
