#include "quillmarsh/rtc/ice/stun_setting.hpp"

#include <cstdlib>
#include <string_view>

namespace quillmarsh::rtc::ice {

std::vector<std::string> stun_urls_from_environment() {
    const char* text = std::getenv("QUILLMARSH_STUN_URLS");
    if (text == nullptr) return {"stun:stun.l.google.com:19302", "stun:stun.cloudflare.com:3478"};
    std::vector<std::string> urls;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        std::string_view url = rest.substr(0, comma);
        if (!url.empty()) urls.emplace_back(url);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return urls;
}

}  // namespace quillmarsh::rtc::ice
