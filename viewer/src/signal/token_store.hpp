#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::viewer::signal {

// The credential store entry of the app token: target "account.com.quillmarsh.app-sign-in".
inline constexpr std::string_view kTokenEntry = "account.com.quillmarsh.app-sign-in";

// The stored app token; nothing for no entry, a store failure, or a value that is no app token.
std::optional<std::string> load_sign_in_token();
// Deletes the stored token; every failure is ignored.
void forget_sign_in_token();
// Stores the token in place of any earlier one.
Result<void> store_sign_in_token(std::string_view token);

}  // namespace quillmarsh::viewer::signal
