#pragma once

// What every libcurl transfer of ours sets up alike: the trusted authorities and the reading of
// header lines. The pooled client and the host's streamed download both stand on it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quillmarsh::http {

struct TrustPaths {
    std::string ca_file;
    std::string ca_dir;  // empty: none
};

// `ca_file` alone when given; else OpenSSL's default verify paths (which honour SSL_CERT_FILE and SSL_CERT_DIR).
TrustPaths trust_paths(const std::optional<std::filesystem::path>& ca_file);

// One line as libcurl hands it to a header callback.
struct HeaderLine {
    enum class Kind { Status, Field, End, Other } kind = Kind::Other;
    long status = 0;                                   // Status: the code, 0 when unreadable
    std::pair<std::string, std::string> field;         // Field: name and value, trimmed of surrounding blanks
};
HeaderLine read_header_line(std::string_view line);

}  // namespace quillmarsh::http
