#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmarsh {

// Outside text that goes into a log line is cut to this many bytes.
inline constexpr std::size_t kLoggedTextLimit = 256;

// `text` when it fits, else its first bytes up to a whole UTF-8 character followed by
// "… (N bytes)", so a peer cannot fill the log; control characters come out escapes
// ("\n", "\x1b"), so it cannot forge lines either.
std::string bounded_text(std::string_view text, std::size_t limit = kLoggedTextLimit);

}  // namespace quillmarsh
