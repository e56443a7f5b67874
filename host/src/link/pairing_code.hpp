#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::host::pairing {

// The code as the backend expects it: trimmed, upper-cased with the full Unicode mapping, and
// exactly six ASCII letters or digits; none when it is not such a code.
std::optional<std::string> normalise_pairing_code(std::string_view typed);

}  // namespace quillmarsh::host::pairing
