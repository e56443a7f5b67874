#pragma once

// The home window's part of the shell, over the viewer's home state.

#include <memory>

#include "home/home_state.hpp"
#include "shell/home_port.hpp"

namespace quillmarsh::viewer::shell {

class HomePart final : public HomePort {
public:
    explicit HomePart(std::shared_ptr<home::HomeState> home) : home_(std::move(home)) {}

    std::optional<bool> take_pending_visibility() override;
    home::HomeView view() const override { return home_->view(); }
    std::optional<std::string> start_browser_sign_in() override { return home_->start_browser_sign_in(); }
    void cancel_sign_in() override { home_->cancel_sign_in(); }
    void sign_out() override { home_->sign_out(); }
    void refresh() override { home_->refresh(); }
    void connect(const std::string& device) override { home_->connect(device); }
    void page_ready() override { home_->page_ready(); }
    void window_activated(bool active) override { home_->wake_refresh(active); }

private:
    std::shared_ptr<home::HomeState> home_;
};

}  // namespace quillmarsh::viewer::shell
