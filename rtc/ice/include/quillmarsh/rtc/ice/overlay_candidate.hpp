#pragma once

// Host candidates on carrier-grade or overlay-VPN addresses are tried last.

#include <string>
#include <string_view>

namespace quillmarsh::rtc::ice {

// A host candidate line on 100.64.0.0/10 or fd7a:115c:a1e0::/48 gets local preference 1; any
// other line comes back unchanged.
std::string demote_overlay_candidate(std::string_view line);

}  // namespace quillmarsh::rtc::ice
