#include "quillmarsh/records/pairing.hpp"

#include <cstdint>

namespace quillmarsh::records {
namespace {

bool is_unicode_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// The code point starting at `at` and its length in bytes; text is valid UTF-8.
std::pair<std::uint32_t, std::size_t> decode(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (at + length > text.size()) return {lead, 1};
    std::uint32_t cp = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) cp = (cp << 6) | (byte(at + i) & 0x3F);
    return {cp, length};
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = begin;
    // Walk forwards once, remembering where the last non-space character ends.
    bool seen = false;
    for (std::size_t at = 0; at < text.size();) {
        auto [cp, length] = decode(text, at);
        if (!is_unicode_space(cp)) {
            if (!seen) begin = at;
            seen = true;
            end = at + length;
        }
        at += length;
    }
    if (!seen) return {};
    return std::string(text.substr(begin, end - begin));
}

Result<PairResponse> read_pair_response(std::string_view body) {
    auto response = json::read<PairResponse>(body);
    if (response && response->account_email && trim_unicode_space(*response->account_email).empty()) {
        response->account_email.reset();
    }
    return response;
}

ErrorBody read_error_body(std::string_view body) {
    auto read = json::read<ErrorBody>(body);
    return read ? *read : ErrorBody{};
}

Pairing pairing_from(const PairResponse& response) {
    return Pairing{response.device_id, response.device_name, response.agent_token, response.signaling_channel, response.realtime};
}

}  // namespace quillmarsh::records
