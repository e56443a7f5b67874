#pragma once

// A page certificate the system's roots do not vouch for: the build's extra root (or a test's
// authority) vouches for it only at the configured page's own origin, and only when it names that host.

#include <gio/gio.h>

#include <optional>
#include <string>

namespace quillmarsh::platform::webview {

struct PageOrigin {
    std::string scheme;  // lower case
    std::string host;    // lower case, an IPv6 address without brackets
    int port = 0;        // the scheme's own when the URI names none
    bool operator==(const PageOrigin&) const = default;
};

// None for a URI without a scheme and host.
std::optional<PageOrigin> page_origin(const char* uri);

// Whether `certificate` chains to `root` and names `origin`'s host, with no fault of any kind (expired,
// not yet valid, revoked, insecure, another name).
bool certificate_verifies(GTlsCertificate* certificate, GTlsCertificate* root, const PageOrigin& origin);

}  // namespace quillmarsh::platform::webview
