#pragma once

#include "quillmarsh/common/form_encoding.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::link {

// Shared with the backend: every link code is this prefix followed by a link token.
inline constexpr std::string_view kLinkCodePrefix = "qmlink_";

// 43 characters of URL-safe base64 without padding, from 32 secure random bytes.
std::string make_link_token();
bool is_link_verifier(std::string_view text);
// RFC 7636 S256: URL-safe base64 without padding of SHA-256 of the verifier.
std::string link_challenge(std::string_view verifier);

// The backend's browser page for this attempt, in the URL standard's normal form.
Result<std::string> link_page_url(std::string_view api_base, std::string_view challenge, std::string_view state,
                                  std::string_view device_name);

struct LinkUrl {
    std::string code;
    std::string state;
};
// A quillmarsh-host://link address with exactly a well-formed code and state; none for anything else.
std::optional<LinkUrl> parse_link_url(std::string_view input);

// application/x-www-form-urlencoded, as the URL standard writes and reads it.
using quillmarsh::form_decode;
using quillmarsh::form_encode;

}  // namespace quillmarsh::host::link
