#pragma once

#include <string_view>

namespace quillmarsh::viewer::signal {

// What the backend puts in front of every app token, agreed with it: six characters ending in "_".
inline constexpr std::string_view kAppTokenPrefix = "qmapp_";
static_assert(kAppTokenPrefix.size() == 6 && kAppTokenPrefix.ends_with('_'));

// At least the prefix, and beginning with it.
inline bool app_token_form(std::string_view token) { return token.size() >= 6 && token.starts_with(kAppTokenPrefix); }

}  // namespace quillmarsh::viewer::signal
