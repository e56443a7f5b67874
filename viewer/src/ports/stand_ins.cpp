#include <fmt/format.h>

#include "grant/connect_link.hpp"
#include "grant/link_check.hpp"
#include "main/home_window.hpp"
#include "signal/sign_in.hpp"
#include "win/decoder/hevc_probe.hpp"
#include "win/window/run_session_window.hpp"
#include "win/window/selftest_decode.hpp"
#include "ports/services.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/connect_session.hpp"

namespace quillmarsh::viewer::ports {
namespace {

constexpr log::Target kLog{"quillmarsh_client::session"};

// Logs what the session reports; the session window replaces it.
class LoggingSink final : public SessionSink {
public:
    explicit LoggingSink(runtime::Notify ended) : ended_(std::move(ended)) {}
    void deliver_access_unit(AccessUnit) override {}
    void deliver_audio_packet(std::vector<std::uint8_t>, std::uint16_t) override {}
    void deliver_session_event(SessionEvent event) override {
        log::info(kLog, "session event: {}", debug_text(event));
        if (std::holds_alternative<event::Ended>(event)) ended_.notify_one();
    }
    void deliver_control_message(records::ControlMessage) override {}
    void report_unreachable(std::string text) override { log::warn(kLog, "could not reach the host: {}", text); }

private:
    runtime::Notify ended_;
};

runtime::awaitable<Result<void>> run_grant_session(SessionGrant grant, ConnectOptions options, ConnectSession connect) {
    runtime::Notify ended;
    auto sink = std::make_shared<LoggingSink>(ended);
    auto connecting = connect(grant, options, sink);
    auto session = co_await std::move(connecting);
    if (!session) co_return fail(std::move(session.error()));
    co_await ended.notified();
    co_return Result<void>{};
}

Result<void> window_stand_in(std::unique_ptr<runtime::Runtime> runtime, std::optional<SessionGrant> grant,
                             ConnectOptions options) {
    if (!grant) return main::run_home_window(std::move(runtime));
    // Without a display the session runs on, reporting to the log only.
    if (!platform::window::display_available()) {
        return runtime->block_on(run_grant_session(std::move(*grant), std::move(options), session::connect_session_port()));
    }
    return window::run_session_window(std::move(runtime), std::move(*grant), std::move(options),
                                      session::connect_session_port());
}

}  // namespace

StartServices stand_in_services() {
    return StartServices{
        .finish_sign_in = [](std::string_view link) -> Result<void> {
            auto email = signal::finish_sign_in(link);
            if (!email) return fail(std::move(email.error()));
            return {};
        },
        .parse_connect_link = grant::parse_connect_link,
        .check_connect_link = [](SessionGrant grant) { return grant::check_connect_link(grant, grant::live_account_calls()); },
        .probe_hevc_decoder = decoder::probe_hevc_decoder,
        .selftest_decode = window::selftest_decode,
        .run_viewer_window = window_stand_in,
        .connect_session = session::connect_session_port(),
    };
}

}  // namespace quillmarsh::viewer::ports
