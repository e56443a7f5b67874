#include "quillmarsh/http/transfer_setup.hpp"

#include <charconv>
#include <cstdlib>

#include <openssl/x509.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"

namespace quillmarsh::http {
namespace {

std::pair<std::string, std::string> system_roots() {
#ifdef QUILLMARSH_TEST_HOOKS
    const char* file = std::getenv(X509_get_default_cert_file_env());
    const char* dir = std::getenv(X509_get_default_cert_dir_env());
    return {file ? file : X509_get_default_cert_file(), dir ? dir : X509_get_default_cert_dir()};
#else
    return {QUILLMARSH_SYSTEM_ROOT_CERTIFICATES, ""};
#endif
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

Result<Trust> transfer_trust(const std::optional<std::filesystem::path>& ca_file,
                             const std::optional<std::string>& ca_pem) {
    if (ca_pem) return Trust{.pem = *ca_pem};
    if (ca_file) return Trust{.ca_file = ca_file->string()};
    auto [file, dir] = system_roots();
    auto extra = trust_anchors::extra_root_certificates();
    if (!extra) return fail(std::move(extra.error()));
    if (extra->empty()) return Trust{.ca_file = std::move(file), .ca_dir = std::move(dir)};
    // libcurl reads a bundle file or certificates in memory, not both: the system's bundle joins the extra roots.
    std::string pem = read_file(file).value_or("");
    if (!pem.empty() && pem.back() != '\n') pem += '\n';
    pem += *extra;
    return Trust{.ca_dir = std::move(dir), .pem = std::move(pem)};
}

void set_trust(CURL* handle, const Trust& trust) {
    curl_easy_setopt(handle, CURLOPT_CAPATH, trust.ca_dir.empty() ? nullptr : trust.ca_dir.c_str());
    if (trust.pem.empty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, trust.ca_file.c_str());
        return;
    }
    curl_blob blob{.data = const_cast<char*>(trust.pem.data()), .len = trust.pem.size(), .flags = CURL_BLOB_COPY};
    curl_easy_setopt(handle, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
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
