#include "page_certificate.hpp"

namespace quillmarsh::platform::webview {
namespace {

int default_port(const std::string& scheme) {
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "http" || scheme == "ws") return 80;
    return -1;
}

std::string lower(const char* text) {
    gchar* down = g_ascii_strdown(text, -1);
    std::string out(down);
    g_free(down);
    return out;
}

}  // namespace

std::optional<PageOrigin> page_origin(const char* uri) {
    if (uri == nullptr) return std::nullopt;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (parsed == nullptr) return std::nullopt;
    std::optional<PageOrigin> origin;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    if (scheme != nullptr && host != nullptr && host[0] != '\0') {
        origin = PageOrigin{lower(scheme), lower(host), g_uri_get_port(parsed)};
        if (origin->port < 0) origin->port = default_port(origin->scheme);
    }
    g_uri_unref(parsed);
    return origin;
}

bool certificate_verifies(GTlsCertificate* certificate, GTlsCertificate* root, const PageOrigin& origin) {
    if (certificate == nullptr || root == nullptr || origin.port <= 0 || origin.port > 65535) return false;
    GSocketConnectable* identity = g_network_address_new(origin.host.c_str(), static_cast<guint16>(origin.port));
    const GTlsCertificateFlags faults = g_tls_certificate_verify(certificate, identity, root);
    g_object_unref(identity);
    return faults == 0;
}

}  // namespace quillmarsh::platform::webview
