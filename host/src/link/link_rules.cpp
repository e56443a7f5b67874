#include "link/link_rules.hpp"

#include "link/api_text.hpp"
#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::host::link {

std::string link_device_name(std::optional<std::string_view> name, std::optional<std::string_view> computer_name) {
    std::string chosen = "Windows PC";
    if (name && !api::is_blank(*name)) {
        chosen = api::trim_white_space(*name);
    } else if (computer_name && cli::is_valid_utf8(*computer_name) && !api::is_blank(*computer_name)) {
        chosen = *computer_name;
    }
    return std::string(api::first_characters(chosen, kMaxDeviceNameCharacters));
}

bool link_attempt_expired(std::uint64_t now_ms, std::uint64_t started_at_ms) {
    if (now_ms == 0) return false;
    const std::uint64_t elapsed = now_ms > started_at_ms ? now_ms - started_at_ms : 0;
    return elapsed > kLinkAttemptLifetimeMs;
}

std::optional<std::string> api_base_of_page_url(std::string_view page_url) {
    constexpr std::string_view kPage = "/app/link";
    std::string_view before_query = page_url.substr(0, page_url.find('?'));
    if (!before_query.ends_with(kPage)) return std::nullopt;
    std::string_view base = before_query.substr(0, before_query.size() - kPage.size());
    if (!base.starts_with("https://") && !base.starts_with("http://")) return std::nullopt;
    return std::string(base);
}

}  // namespace quillmarsh::host::link
