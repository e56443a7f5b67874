#include "shell/handle_session_port.hpp"

#include "shell/missing_exchange.hpp"
#include "shell/session_exchange.hpp"
#include "win/window/stream_settings.hpp"

namespace quillmarsh::viewer::shell {

ExchangeFor session_exchange_for() {
    auto device = std::make_shared<DeviceClipboard>();
    return [device](const std::shared_ptr<ports::Session>& session) -> std::shared_ptr<ShellExchange> {
        if (auto state = session->exchange_state()) return std::make_shared<SessionExchange>(std::move(state), device);
        return std::make_shared<MissingExchange>();
    };
}

std::optional<SessionView> HandleSessionPort::snapshot() {
    std::shared_ptr<ports::Session> session = handle_.snapshot();
    if (!session) return std::nullopt;
    SessionView view;
    view.exchange = exchange_for_(session);
    view.relay = session->relayed();
    const auto& target = handle_.target();
    if (target && target->platform) view.host_platform = std::string(grant::host_platform_text(*target->platform));
    return view;
}

void HandleSessionPort::apply_settings(const json::Value& settings) { handle_.apply_settings(window::update_stream_settings(settings)); }

bool HandleSessionPort::apply_display(bool all, std::uint32_t index) {
    std::shared_ptr<ports::Session> session = handle_.snapshot();
    return session && session->select_display(all, index);
}

void HandleSessionPort::send_display_layout(const DisplayLayoutRequest& request) {
    if (auto session = handle_.snapshot()) {
        session->send_control(records::control::DisplayLayout{
            .request_id = request.request_id,
            .mode = request.restore ? records::control::LayoutMode::Restore : records::control::LayoutMode::Match,
            .width = request.width,
            .height = request.height});
    }
}

void HandleSessionPort::send_viewer_stats(const records::control::ViewerStats& report) {
    if (auto session = handle_.snapshot()) session->send_control(report);
}

}  // namespace quillmarsh::viewer::shell
