#include "win/window/session_devices.hpp"

#include <mutex>

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::audio"};

}  // namespace

// The controller thread outlives the window (it is never joined): it asks through here, and from the
// window's end on hears that nothing runs.
class SessionDevices::Surroundings final : public gamepads::GamepadSurroundings {
public:
    explicit Surroundings(WindowState& state) : state_(&state) {}
    bool session_running() override {
        std::lock_guard guard(lock_);
        return state_ != nullptr && state_->session.snapshot() != nullptr;
    }
    bool gamepads_allowed() override {
        std::lock_guard guard(lock_);
        return state_ != nullptr && state_->session.gamepads_allowed();
    }
    bool window_active() override {
        std::lock_guard guard(lock_);
        return state_ != nullptr && state_->active.load();
    }
    void send(records::InputMessage message) override {
        json::Value value = records::input_message_value(message);
        std::lock_guard guard(lock_);
        if (state_ != nullptr) state_->session.send(ports::InputMessage{"gp", std::move(value)});
    }
    void detach() {
        std::lock_guard guard(lock_);
        state_ = nullptr;
    }

private:
    std::mutex lock_;
    WindowState* state_;
};

SessionDevices::SessionDevices(WindowState& state, SessionDevicesOptions options)
    : state_(state), options_(std::move(options)), surroundings_(std::make_shared<Surroundings>(state)) {}

SessionDevices::~SessionDevices() {
    stop_->store(true);
    surroundings_->detach();
    audio::audio_player_cell().stop();
}

void SessionDevices::start_audio() {
    // The page shows the sound's state; the native menu has no place for it.
    audio::audio_player_cell().start_in_background(options_.open_audio, [](std::optional<std::string> text) {
        if (text) log::info(kLog, "sound: {}", *text);
    });
}

void SessionDevices::start_gamepads() {
    if (std::exchange(gamepads_started_, true)) return;
    gamepads::start_gamepad_thread({.surroundings = surroundings_,
                                    .open_library = options_.open_gamepads,
                                    .connected_count = connected_,
                                    .stop = stop_});
}

AudioHooks SessionDevices::audio_hooks() const {
    AudioHooks hooks;
    hooks.on_packet = [](std::vector<std::uint8_t> payload, std::uint16_t lost) {
        auto player = audio::audio_player_cell().player();
        if (!player) return false;
        player->on_packet(payload, lost);
        return true;
    };
    hooks.queue_ms = []() -> std::optional<double> {
        auto player = audio::audio_player_cell().player();
        if (!player) return std::nullopt;
        std::lock_guard guard(player->queue()->lock);
        const auto& queue = player->queue()->queue;
        if (queue.device_rate == 0) return std::nullopt;
        return static_cast<double>(queue.samples.size() / 2) * 1000.0 / queue.device_rate;
    };
    return hooks;
}

}  // namespace quillmarsh::viewer::window
