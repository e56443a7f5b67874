#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmarsh::host::link {

inline constexpr std::uint64_t kLinkAttemptLifetimeMs = 600000;
inline constexpr std::size_t kMaxDeviceNameCharacters = 60;

// The --name value trimmed, else COMPUTERNAME as it is, else "Windows PC"; at most 60 characters.
std::string link_device_name(std::optional<std::string_view> name, std::optional<std::string_view> computer_name);

// More than ten minutes since the attempt began; a clock reading before 1970 (0) never expires it.
bool link_attempt_expired(std::uint64_t now_ms, std::uint64_t started_at_ms);

// The attempt's page URL names the backend it opened: its origin and path in front of "/app/link".
std::optional<std::string> api_base_of_page_url(std::string_view page_url);

}  // namespace quillmarsh::host::link
