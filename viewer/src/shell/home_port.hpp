#pragma once

// The home part of a window that lists the account's computers in the page.

#include <optional>
#include <string>

#include "home/home_view.hpp"

namespace quillmarsh::viewer::shell {

class HomePort {
public:
    virtual ~HomePort() = default;
    // The window's pending show (true) or hide (false), leaving none.
    virtual std::optional<bool> take_pending_visibility() = 0;
    virtual home::HomeView view() const = 0;
    virtual std::optional<std::string> start_browser_sign_in() = 0;
    virtual void cancel_sign_in() = 0;
    virtual void sign_out() = 0;
    virtual void refresh() = 0;
    virtual void connect(const std::string& device) = 0;
    // The page reported ready: stamp and refresh.
    virtual void page_ready() = 0;
    virtual void window_activated(bool active) = 0;
};

}  // namespace quillmarsh::viewer::shell
