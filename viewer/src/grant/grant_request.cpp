#include "grant/grant_request.hpp"

#include <array>

#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"

namespace quillmarsh::viewer::grant {

std::string make_session_id() {
    std::array<std::uint8_t, 16> bytes;
    crypto::random_bytes(bytes);
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    const std::string hex = crypto::hex(bytes);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

std::string path_segment(std::string_view text) {
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += c;
        } else {
            out += fmt::format("%{:02X}", byte);
        }
    }
    // "." and ".." would be read as path steps.
    if (out == "." || out == "..") out = out == "." ? "%2E" : "%2E%2E";
    return out;
}

signal::ApiResult<SessionGrant> request_session_grant(std::string_view token, std::string_view computer_id,
                                                      const GrantRequester& requester) {
    std::string session_id = make_session_id();
    const std::string path = fmt::format("/api/app/computers/{}/session", path_segment(computer_id));
    json::Value body;
    body.set("sessionId", json::Value(session_id));
    auto answer = requester.post_json(path, token, body);
    if (!answer) {
        if (std::holds_alternative<signal::api_error::SignInRequired>(answer.error())) requester.forget_token();
        return std::unexpected(std::move(answer.error()));
    }
    auto grant = read_session_grant(*answer, std::move(session_id));
    if (!grant) return std::unexpected(signal::api_error::NotUnderstood{});
    return std::move(*grant);
}

}  // namespace quillmarsh::viewer::grant
