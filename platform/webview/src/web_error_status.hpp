#pragma once

// The web error status a failed load reports: 14 for a cancelled one, which is no failure of the page.

#include <glib.h>

namespace quillmarsh::platform::webview {

inline constexpr int kWebErrorCancelled = 14;

int web_error_status(GQuark domain, int code);

}  // namespace quillmarsh::platform::webview
