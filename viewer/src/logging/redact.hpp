#pragma once

#include <string>
#include <string_view>

namespace quillmarsh::viewer::logging {

// One argument or word with its secrets masked: a query keeps only its names
// ("quillmarsh://connect?<2 values redacted: device,ticket>"), a text holding "ticket=" or
// "key=" becomes "<redacted>", anything else is returned unchanged.
std::string redact_arguments(std::string_view text);

}  // namespace quillmarsh::viewer::logging
