#include "quillmarsh/common/form_encoding.hpp"
#include "quillmarsh/url/url.hpp"

namespace quillmarsh::url {

std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const std::string_view pair_text = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair_text.empty()) continue;
        const auto eq = pair_text.find('=');
        const std::string_view key = pair_text.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : pair_text.substr(eq + 1);
        pairs.emplace_back(form_decode(key), form_decode(value));
    }
    return pairs;
}

}  // namespace quillmarsh::url
