#include "web_error_status.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

namespace quillmarsh::platform::webview {

int web_error_status(GQuark domain, int code) {
    if (domain == WEBKIT_NETWORK_ERROR && code == WEBKIT_NETWORK_ERROR_CANCELLED) return kWebErrorCancelled;
    // A navigation the view refused itself ends the load this way.
    if (domain == WEBKIT_POLICY_ERROR && code == WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)
        return kWebErrorCancelled;
    if (domain == G_IO_ERROR) {
        switch (code) {
        case G_IO_ERROR_CANCELLED: return kWebErrorCancelled;
        case G_IO_ERROR_TIMED_OUT: return 7;
        case G_IO_ERROR_CONNECTION_REFUSED: return 12;
        case G_IO_ERROR_HOST_NOT_FOUND: return 13;
        default: break;
        }
    }
    if (domain == G_RESOLVER_ERROR) return 13;
    if (domain == G_TLS_ERROR) return 5;
    return 0;
}

}  // namespace quillmarsh::platform::webview
