#include "link/link_url.hpp"

#include <cctype>
#include <memory>
#include <vector>

#include <curl/curl.h>

#include "link/api_text.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::host::link {
namespace {

constexpr std::size_t kLinkTokenLength = 43;

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return std::nullopt;
    std::string value(text);
    curl_free(text);
    return value;
}

Result<Url> parse_url(const std::string& text) {
    Url url(curl_url());
    if (!url) return fail("could not parse an address");
    if (CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME); code != CURLUE_OK) {
        return fail(curl_url_strerror(code));
    }
    return url;
}

std::string lower_ascii(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

using Members = std::vector<std::pair<std::string, std::string>>;

Members form_members(std::string_view query) {
    Members members;
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        auto eq = pair.find('=');
        members.emplace_back(form_decode(pair.substr(0, eq)),
                             eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1)));
    }
    return members;
}

}  // namespace

std::string make_link_token() {
    return base64::encode(crypto::random_bytes(32), base64::Alphabet::UrlSafe, base64::Padding::Refused);
}

bool is_link_verifier(std::string_view text) {
    if (text.size() != kLinkTokenLength) return false;
    for (char c : text) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
    }
    return true;
}

std::string link_challenge(std::string_view verifier) {
    return base64::encode(crypto::sha256(crypto::as_bytes(verifier)), base64::Alphabet::UrlSafe, base64::Padding::Refused);
}

Result<std::string> link_page_url(std::string_view api_base, std::string_view challenge, std::string_view state,
                                  std::string_view device_name) {
    while (api_base.ends_with('/')) api_base.remove_suffix(1);
    auto url = parse_url(std::string(api_base) + "/app/link");
    if (!url) return fail(std::move(url.error()).context("the backend address is not a valid URL"));
    if (auto host = part(url->get(), CURLUPART_HOST)) curl_url_set(url->get(), CURLUPART_HOST, lower_ascii(*host).c_str(), 0);
    std::string query = fmt::format("challenge={}&state={}&name={}&platform=windows", form_encode(challenge),
                                    form_encode(state), form_encode(device_name));
    // Appended after normalising: curl would rewrite the form encoding's hex digits in lower case.
    curl_url_set(url->get(), CURLUPART_QUERY, nullptr, 0);
    curl_url_set(url->get(), CURLUPART_FRAGMENT, nullptr, 0);
    auto text = part(url->get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!text) return fail(Error("it cannot be written back").context("the backend address is not a valid URL"));
    return *text + "?" + query;
}

std::optional<LinkUrl> parse_link_url(std::string_view input) {
    const std::string trimmed = api::trim_white_space(input);
    std::string_view text = trimmed;
    while (text.starts_with('"')) text.remove_prefix(1);
    while (text.ends_with('"')) text.remove_suffix(1);
    auto url = parse_url(std::string(text));
    if (!url) return std::nullopt;
    CURLU* u = url->get();
    if (part(u, CURLUPART_SCHEME) != "quillmarsh-host") return std::nullopt;
    auto host = part(u, CURLUPART_HOST);
    if (!host || lower_ascii(*host) != "link") return std::nullopt;
    auto path = part(u, CURLUPART_PATH);
    if (path && *path != "" && *path != "/") return std::nullopt;
    for (CURLUPart absent : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS, CURLUPART_PORT, CURLUPART_FRAGMENT}) {
        if (part(u, absent)) return std::nullopt;
    }
    auto query = part(u, CURLUPART_QUERY);
    if (!query) return std::nullopt;
    std::optional<std::string> code, state;
    for (auto& [name, value] : form_members(*query)) {
        std::optional<std::string>* slot = name == "code" ? &code : name == "state" ? &state : nullptr;
        if (!slot || *slot) return std::nullopt;
        *slot = std::move(value);
    }
    if (!code || !state) return std::nullopt;
    LinkUrl link{std::move(*code), std::move(*state)};
    std::string_view token = link.code;
    if (!token.starts_with(kLinkCodePrefix) || !is_link_verifier(token.substr(kLinkCodePrefix.size()))) return std::nullopt;
    if (!is_link_verifier(link.state)) return std::nullopt;
    return link;
}

}  // namespace quillmarsh::host::link
