#pragma once

#include <string>
#include <string_view>

namespace quillmarsh::viewer::bridge {

// The text with every word holding "://", "ticket=" or "key=" masked by redact_arguments. Words
// run between white space and the characters " ' < > `, which are kept as they are.
std::string redact_secrets_in_text(std::string_view text);

}  // namespace quillmarsh::viewer::bridge
