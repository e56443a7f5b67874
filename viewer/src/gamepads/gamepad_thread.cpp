#include "gamepads/gamepad_thread.hpp"

#include <system_error>
#include <thread>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::viewer::gamepads {
namespace {

constexpr log::Target kLog{"quillmarsh_client::gamepads"};

}  // namespace

void gamepad_thread(GamepadThreadOptions options) {
    auto library = options.open_library ? options.open_library() : platform::gamepad::open_gamepad_library();
    if (!library) {
        log::warn(kLog, "controllers unavailable: {}", library.error().chain_text());
        return;
    }
    GamepadPoller poller(**library, *options.surroundings);
    while (!(options.stop && options.stop->load())) {
        std::this_thread::sleep_for(kPollInterval);
        poller.pass(std::chrono::steady_clock::now());
        if (options.connected_count) options.connected_count->store(poller.connected_count());
    }
}

std::optional<std::thread> start_gamepad_thread(GamepadThreadOptions options) {
    try {
        return runtime::spawn_named_thread("gamepads", [options = std::move(options)]() mutable {
            gamepad_thread(std::move(options));
        });
    } catch (const std::system_error& error) {
        log::warn(kLog, "controllers unavailable: {}", error.what());
        return std::nullopt;
    }
}

}  // namespace quillmarsh::viewer::gamepads
