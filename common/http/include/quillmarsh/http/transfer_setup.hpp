#pragma once

// What every libcurl transfer of ours sets up alike: the trusted authorities and the reading of
// header lines. The pooled client and the host's streamed download both stand on it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <curl/curl.h>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::http {

struct Trust {
    std::string ca_file;  // a bundle file, unless `pem` is set
    std::string ca_dir;   // empty: none
    std::string pem;      // non-empty: these certificates in place of `ca_file`
};

// What a transfer trusts: `ca_pem` alone, else `ca_file` alone, else the system's roots and the
// build's extra roots (trust_anchors). The system's roots are the fixed bundle file in builds
// without test hooks, so the environment adds no root; with them, OpenSSL's default paths, which
// SSL_CERT_FILE and SSL_CERT_DIR replace.
Result<Trust> transfer_trust(const std::optional<std::filesystem::path>& ca_file,
                             const std::optional<std::string>& ca_pem);
void set_trust(CURL* handle, const Trust& trust);

// One line as libcurl hands it to a header callback.
struct HeaderLine {
    enum class Kind { Status, Field, End, Other } kind = Kind::Other;
    long status = 0;                                   // Status: the code, 0 when unreadable
    std::pair<std::string, std::string> field;         // Field: name and value, trimmed of surrounding blanks
};
HeaderLine read_header_line(std::string_view line);

}  // namespace quillmarsh::http
