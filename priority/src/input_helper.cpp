#include "input_helper.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "input_frame.hpp"
#include "quillmarsh/platform/send_input.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "secure_desktop.hpp"

namespace quillmarsh::priority {
namespace {

bool sign_in_screen_in_front() {
    auto session = platform::process_session_id(::getpid());
    return session && session_is_locked(*session) && on_winlogon_desktop() && foreground_is_sign_in_ui();
}

}  // namespace

int run_input_helper() {
    std::vector<std::uint8_t> buffer;
    std::uint8_t chunk[1024];
    for (;;) {
        ssize_t n = ::read(0, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        buffer.insert(buffer.end(), chunk, chunk + n);
        for (;;) {
            auto reading = parse_input_frame(buffer);
            if (std::holds_alternative<NeedMoreBytes>(reading)) break;
            if (std::holds_alternative<FrameFailure>(reading)) return 0;
            const auto& frame = std::get<InputFrame>(reading);
            if (sign_in_screen_in_front()) {
                const auto inputs = to_send_input(frame.events);
                platform::send_input(inputs);
            }
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(frame.length));
        }
    }
}

}  // namespace quillmarsh::priority
