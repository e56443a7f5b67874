#include "quillmarsh/http/transfer_setup.hpp"

#include <charconv>
#include <cstdlib>

#include <openssl/x509.h>

namespace quillmarsh::http {
namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

TrustPaths trust_paths(const std::optional<std::filesystem::path>& ca_file) {
    if (ca_file) return {ca_file->string(), ""};
    const char* file = std::getenv(X509_get_default_cert_file_env());
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    return {file ? file : X509_get_default_cert_file(), dir ? dir : X509_get_default_cert_dir()};
}

HeaderLine read_header_line(std::string_view line) {
    HeaderLine out;
    if (line.starts_with("HTTP/")) {
        out.kind = HeaderLine::Kind::Status;
        if (auto space = line.find(' '); space != std::string_view::npos) {
            const std::string_view code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), out.status);
        }
        return out;
    }
    if (trim(line).empty()) {
        out.kind = HeaderLine::Kind::End;
        return out;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return out;
    out.kind = HeaderLine::Kind::Field;
    out.field = {std::string(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))};
    return out;
}

}  // namespace quillmarsh::http
