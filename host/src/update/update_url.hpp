#pragma once

// Which addresses the update code agrees to contact, and where its requests go.

#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::host::update {

// A host, no credentials, and https, or loopback http when plain http is allowed.
bool is_allowed_update_url(std::string_view url, bool plain_http_allowed);
// `reference` resolved against `base` (a relative reference replaces the base's path), or none.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference);

struct UpdateBase {
    std::string url;
    bool plain_http_allowed = false;
};
inline constexpr std::string_view kOverrideWarning =
    "ignoring invalid QUILLMARSH_UPDATE_BASE (expected https or loopback http)";
// QUILLMARSH_UPDATE_BASE when it is usable (https, or loopback http in builds with test hooks; a
// warning is logged when it is set but not), else the backend origin when it is https; none otherwise.
std::optional<UpdateBase> update_base(std::string_view backend_origin);

}  // namespace quillmarsh::host::update
