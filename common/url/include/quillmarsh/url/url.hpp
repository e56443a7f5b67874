#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::url {

// An absolute URL taken apart as a browser does: special schemes (http, https, ws, wss, ftp, file) have a
// lowercased host and drop their default port; other schemes keep the host as written, or have none.
struct Url {
    std::string scheme;  // lowercase
    std::string username;
    std::string password;
    std::optional<std::string> host;  // IPv6 literals with their brackets
    std::optional<std::uint16_t> port;
    std::string path;  // "/" at least for special schemes
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    // Appends one form-encoded pair to the query.
    void append_query_pair(std::string_view key, std::string_view value);
    // The serialisation: scheme ":" ["//" [user[":"pass]"@"] host [":"port]] path ["?"query] ["#"fragment].
    std::string text() const;
};

// Fails with the reason when `text` is not an absolute URL.
Result<Url> parse(std::string_view text);

bool is_special_scheme(std::string_view scheme);
std::optional<std::uint16_t> default_port(std::string_view scheme);

// The query's form-encoded pairs: cut at "&", empty ones skipped, each cut at its first "=", then decoded.
std::vector<std::pair<std::string, std::string>> query_pairs(std::string_view query);

}  // namespace quillmarsh::url
