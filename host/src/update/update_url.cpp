#include "update/update_url.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <curl/curl.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"

namespace quillmarsh::host::update {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::update"};

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

Url parse(std::string_view text) {
    Url url(curl_url());
    if (!url) return nullptr;
    const std::string copy(text);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return nullptr;
    return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
    std::string out(text);
    curl_free(text);
    return out;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

bool loopback(CURLU* url) {
    auto host = part(url, CURLUPART_HOST);
    if (!host || host->empty()) return false;
    if (*host == "[::1]") return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host->c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    return lower(*host) == "localhost";
}

bool allowed(CURLU* url, bool plain_http_allowed) {
    auto host = part(url, CURLUPART_HOST);
    if (!host || host->empty()) return false;
    if (auto user = part(url, CURLUPART_USER); user && !user->empty()) return false;
    if (auto password = part(url, CURLUPART_PASSWORD); password && !password->empty()) return false;
    auto scheme = part(url, CURLUPART_SCHEME);
    if (!scheme) return false;
    if (*scheme == "https") return true;
    return *scheme == "http" && plain_http_allowed && loopback(url);
}

}  // namespace

bool is_allowed_update_url(std::string_view url, bool plain_http_allowed) {
    Url parsed = parse(url);
    return parsed && allowed(parsed.get(), plain_http_allowed);
}

std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    Url url = parse(base);
    if (!url) return std::nullopt;
    const std::string copy(reference);
    if (curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    return part(url.get(), CURLUPART_URL);
}

std::optional<UpdateBase> update_base(std::string_view backend_origin) {
    if (const char* override_text = std::getenv("QUILLMARSH_UPDATE_BASE")) {
        // Plain http is for tests' local servers: only builds with test hooks read the variable as a test setting.
        const bool plain_http_allowed = trust_anchors::test_setting("QUILLMARSH_UPDATE_BASE").has_value();
        Url url = parse(override_text);
        if (url && allowed(url.get(), plain_http_allowed)) {
            return UpdateBase{std::string(override_text), part(url.get(), CURLUPART_SCHEME) == "http"};
        }
        log::warn(kLog, "{}", kOverrideWarning);
    }
    Url origin = parse(backend_origin);
    if (!origin || !allowed(origin.get(), false)) return std::nullopt;
    return UpdateBase{std::string(backend_origin), false};
}

}  // namespace quillmarsh::host::update
