#include "main/home_window_ops.hpp"

#include "win/window/open_url.hpp"

namespace quillmarsh::viewer::main {

void HomeWindowOps::post_to_web_view(const std::string& text) {
    if (web_view_ != nullptr) web_view_->post_text(text);
}

void HomeWindowOps::set_native_menu(bool on) {
    if (web_view_ == nullptr) return;
    shell::InterfaceRegions regions;
    regions.kind = on ? shell::InterfaceRegions::Kind::Hidden : shell::InterfaceRegions::Kind::WholeWindow;
    web_view_->set_regions(regions);
}

void HomeWindowOps::open_external(const std::string& text) { (void)window::open_url(text); }

}  // namespace quillmarsh::viewer::main
