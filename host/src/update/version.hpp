#pragma once

#include <optional>
#include <string_view>

namespace quillmarsh::host::update {

enum class Order { Less, Equal, Greater };

// The text before the first "-", or the whole text.
std::string_view version_core(std::string_view version);

// Dotted digit parts compared as digit strings, so no part can overflow; none when either side
// has an empty or non-digit part.
std::optional<Order> compare_versions(std::string_view a, std::string_view b);

// The running host's version text and its core.
std::string_view host_version_text();
std::string_view host_version();

}  // namespace quillmarsh::host::update
