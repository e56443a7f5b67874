#include "win/window/open_url.hpp"

#include <algorithm>
#include <cctype>
#include <thread>

#include "quillmarsh/common/ascii.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/child_process.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};

std::string scheme_of(const std::string& address) {
    const auto colon = address.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = address.substr(0, colon);
    const bool plain = !scheme.empty() && std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '+' || c == '-' || c == '.';
    });
    if (!plain) return {};
    return ascii::lowercase(scheme);
}

}  // namespace

bool open_url(const std::string& address, const std::filesystem::path& opener) {
    const std::string scheme = scheme_of(address);
    const bool web = (scheme == "http" || scheme == "https") && address.compare(scheme.size(), 3, "://") == 0;
    if (!web) {
        log::warn(kLog, "not opening an address of scheme \"{}\"", scheme.empty() ? "none" : scheme);
        return false;
    }
    auto child = platform::spawn_child(opener, {address});
    if (!child) {
        log::warn(kLog, "could not open the address: {}", child.error());
        return false;
    }
    child->close_stdin();
    // Reaped off the UI thread; the browser may take its time.
    runtime::spawn_named_thread("browser wait", [c = std::move(*child)]() mutable { (void)c.wait(); }).detach();
    return true;
}

}  // namespace quillmarsh::viewer::window
