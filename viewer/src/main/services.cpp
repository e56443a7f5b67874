#include "main/services.hpp"

#include "grant/connect_link.hpp"
#include "grant/link_check.hpp"
#include "main/home_window.hpp"
#include "quillmarsh/platform/close_on_terminate.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "session/connect_session.hpp"
#include "signal/sign_in.hpp"
#include "win/decoder/hevc_probe.hpp"
#include "win/window/run_session_window.hpp"
#include "win/window/selftest_decode.hpp"

namespace quillmarsh::viewer::main {
namespace {

using ports::ConnectOptions;
using ports::SessionGrant;

Result<void> run_viewer_window(std::unique_ptr<runtime::Runtime> runtime, std::optional<SessionGrant> grant,
                               ConnectOptions options) {
    // A user's kill or a logout ends the window as a close does.
    const platform::window::CloseOnTerminate close_on_terminate;
    if (!grant) return run_home_window(std::move(runtime));
    // A session needs its window; streaming without one is the headless receiver's job.
    if (!platform::window::display_available()) {
        return fail("there is no display to open the session window on (--headless SECONDS receives without one)");
    }
    return window::run_session_window(std::move(runtime), std::move(*grant), std::move(options),
                                      session::connect_session_port());
}

}  // namespace

ports::StartServices real_services() {
    return ports::StartServices{
        .finish_sign_in = [](std::string_view link) -> Result<void> {
            auto email = signal::finish_sign_in(link);
            if (!email) return fail(std::move(email.error()));
            return {};
        },
        .parse_connect_link = grant::parse_connect_link,
        .check_connect_link = [](SessionGrant grant) { return grant::check_connect_link(grant, grant::live_account_calls()); },
        .probe_hevc_decoder = decoder::probe_hevc_decoder,
        .selftest_decode = window::selftest_decode,
        .run_viewer_window = run_viewer_window,
        .connect_session = session::connect_session_port(),
    };
}

}  // namespace quillmarsh::viewer::main
