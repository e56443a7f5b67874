#pragma once

#include <string>
#include <string_view>

namespace quillmarsh::exchange {

// Whether the text is a UUID in one of its four text forms: 32 hex digits, hyphenated (36),
// hyphenated in braces (38) or "urn:uuid:" and hyphenated (45).
bool is_uuid_text(std::string_view text);

// A random version-4 UUID, lowercase and hyphenated.
std::string random_uuid_v4();

}  // namespace quillmarsh::exchange
