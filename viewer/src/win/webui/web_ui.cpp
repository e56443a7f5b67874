#include "win/webui/web_ui.hpp"

#include <cstdlib>

#include "input/key_codes.hpp"
#include "input/shell_keys.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/trust_anchors/trust_anchors.hpp"
#include "quillmarsh/url/url.hpp"

namespace quillmarsh::viewer::win::webui {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win::webui"};

platform::webview::Regions platform_regions(const shell::InterfaceRegions& regions) {
    using Kind = platform::webview::Regions::Kind;
    platform::webview::Regions out;
    switch (regions.kind) {
    case shell::InterfaceRegions::Kind::Hidden: out.kind = Kind::Hidden; break;
    case shell::InterfaceRegions::Kind::WholeWindow: out.kind = Kind::WholeWindow; break;
    case shell::InterfaceRegions::Kind::Rects: out.kind = Kind::Rects; break;
    }
    for (const auto& r : regions.rects) out.rects.push_back({r.x, r.y, r.width, r.height});
    return out;
}

}  // namespace

Result<std::unique_ptr<WebUi>> WebUi::create(void* gtk_overlay, const shell::PageAddress& page,
                                             shell::WebViewEvents& events, shell::WindowOps& ops) {
    auto folder = platform::webview::default_data_folder();
    if (!folder) return fail("no local application data folder");
    platform::webview::WebViewOptions options{.url = page.url, .data_folder = *folder};
    if (auto extra = trust_anchors::extra_root_certificates(); extra && !extra->empty()) options.extra_root_pem = *extra;
#if defined(QUILLMARSH_TEST_HOOKS)
    if (const char* ca = std::getenv("QUILLMARSH_TEST_CA_FILE"); ca != nullptr && ca[0] != '\0') options.test_ca_file = ca;
#endif
    std::optional<Error> error;
    auto ui = std::make_unique<WebUi>(events, ops, [&](platform::webview::WebViewEvents& own) {
        auto view = platform::webview::create_web_view(gtk_overlay, options, own);
        if (!view) {
            error = view.error();
            return std::unique_ptr<platform::webview::WebView>();
        }
        return std::move(*view);
    });
    if (error) return std::unexpected(std::move(*error));
#if defined(QUILLMARSH_TEST_HOOKS)
    if (const char* path = std::getenv("QUILLMARSH_TEST_UI_SOCKET"); path != nullptr && path[0] != '\0') {
        auto socket = platform::webview::ScriptSocket::listen(path, ui->view());
        if (!socket) return std::unexpected(std::move(socket.error()));
        ui->test_socket_ = std::move(*socket);
    }
#endif
    log::info(kLog, "loading the session interface");
    return ui;
}

WebUi::WebUi(shell::WebViewEvents& events, shell::WindowOps& ops, const ViewMaker& make)
    : events_(events), ops_(ops), view_(make(*this)) {}

void WebUi::post_text(const std::string& json_text) {
    if (view_) view_->post_json(json_text);
}

void WebUi::set_regions(const shell::InterfaceRegions& regions) {
    if (view_) view_->set_regions(platform_regions(regions));
}

void WebUi::focus() {
    if (view_) view_->focus();
}

bool WebUi::has_focus() const { return view_ && view_->has_focus(); }

void WebUi::message(std::string_view source_uri, std::string_view text) { events_.page_message(source_uri, text); }

bool WebUi::navigation_allowed(std::string_view uri) { return events_.navigation_allowed(uri); }

void WebUi::handed_out(std::string_view uri) {
    // Only web addresses go to the system browser; mailto, file and the rest are dropped.
    auto parsed = url::parse(uri);
    if (parsed && (parsed->scheme == "http" || parsed->scheme == "https")) ops_.open_external(parsed->text());
}

void WebUi::failed(const std::string& reason) {
    log::warn(kLog, "{}", reason);
    events_.failed(reason);
}

bool WebUi::key_press(const platform::webview::PageKey& key) {
    const auto identifier = input::identifier_for_keycode(key.x_keycode);
    if (!identifier) return false;
    const auto code = input::dom_code_for_key(*identifier);
    if (!code) return false;
    const input::HotkeyModifiers modifiers{
        .ctrl = key.ctrl, .left_alt = key.alt && !key.alt_gr, .shift = key.shift, .win = key.super, .right_alt = key.alt_gr};
    const std::size_t index = input::match_shell_hotkey(*code, modifiers);
    if (index >= input::kNoHotkey) return false;
    if (!key.repeat) events_.hotkey(static_cast<std::uint8_t>(index));
    return true;
}

}  // namespace quillmarsh::viewer::win::webui
