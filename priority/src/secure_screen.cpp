#include "secure_screen.hpp"

#include <array>
#include <map>
#include <mutex>

#include "admission.hpp"
#include "capture_area.hpp"
#include "quillmarsh/platform/session_helpers.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "secure_desktop.hpp"

namespace quillmarsh::priority {
namespace {

struct ScreenHelpers {
    std::mutex mutex;
    std::map<std::uint32_t, platform::ProcessHandle> helpers;
};

ScreenHelpers& screen_helpers() {
    static ScreenHelpers table;
    return table;
}

}  // namespace

void serve_secure_screen(platform::PipeConnection connection) {
    auto client = allowed_client(connection);
    if (!client) return;
    auto session = platform::process_session_id(client->pid());
    if (!session || !session_is_locked(*session)) return;
    std::array<std::uint8_t, kScreenRequestSize> request{};
    if (!connection.read_exact(request)) return;
    auto area = parse_screen_request(request);
    if (!area) return;
    auto helper = platform::spawn_session_helper(
        *session,
        {"secure-screen-helper", std::to_string(area->x), std::to_string(area->y), std::to_string(area->width),
         std::to_string(area->height), std::to_string(area->picture_width), std::to_string(area->picture_height)},
        std::nullopt, connection.fd());
    if (!helper) return;
    auto& table = screen_helpers();
    std::lock_guard lock(table.mutex);
    auto& recorded = table.helpers[*session];
    recorded.terminate();
    recorded = std::move(*helper);
    // The helper's copy of the connection now serves the client alone; ours closes on return.
}

}  // namespace quillmarsh::priority
