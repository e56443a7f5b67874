#include "win/window/session_devices.hpp"

#include "quillmarsh/common/log.hpp"

namespace quillmarsh::viewer::window {
namespace {

constexpr log::Target kLog{"quillmarsh_client::audio"};

}  // namespace

// The controller thread's view of the window and its session.
class SessionDevices::Surroundings final : public gamepads::GamepadSurroundings {
public:
    explicit Surroundings(WindowState& state) : state_(state) {}
    bool session_running() override { return state_.session.snapshot() != nullptr; }
    bool gamepads_allowed() override { return state_.session.gamepads_allowed(); }
    bool window_active() override { return state_.active.load(); }
    void send(records::InputMessage message) override {
        state_.session.send(ports::InputMessage{"gp", records::input_message_value(message)});
    }
private:
    WindowState& state_;
};

SessionDevices::SessionDevices(WindowState& state, SessionDevicesOptions options)
    : state_(state), options_(std::move(options)), surroundings_(std::make_shared<Surroundings>(state)) {}

SessionDevices::~SessionDevices() {
    {
        std::lock_guard guard(audio_status_->lock);
        audio_status_->report = nullptr;
    }
    stop_->store(true);
    if (gamepads_) gamepads_->join();
    audio::audio_player_cell().stop();
}

void SessionDevices::report_audio_status(std::function<void(std::optional<std::string>)> report) {
    std::lock_guard guard(audio_status_->lock);
    audio_status_->report = std::move(report);
}

void SessionDevices::start_audio() {
    // Logged once a change and handed to the page. The player's threads may outlive the window: the
    // last text is theirs to share, and the report ends with the window.
    audio::audio_player_cell().start_in_background(options_.open_audio, [shown = audio_status_](std::optional<std::string> text) {
        std::lock_guard guard(shown->lock);
        if (text == shown->text) return;
        shown->text = text;
        if (text) log::info(kLog, "sound: {}", *text);
        if (shown->report) shown->report(text);
    });
}

void SessionDevices::start_gamepads() {
    if (std::exchange(gamepads_started_, true)) return;
    gamepads_ = gamepads::start_gamepad_thread(
        {.surroundings = surroundings_, .open_library = options_.open_gamepads, .connected_count = gamepad_count_, .stop = stop_});
}

bool SessionDevices::sound_output() { return audio::audio_player_cell().player() != nullptr; }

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
