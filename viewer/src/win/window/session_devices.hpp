#pragma once

// The session window's sound and controllers: the process's player, started again at each connection
// start while there is none, fed by the sink and stopped when the window ends; and the `gamepads`
// thread, ended and joined with the window.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "audio/audio_start.hpp"
#include "gamepads/gamepad_thread.hpp"
#include "win/window/window_sink.hpp"
#include "win/window/window_state.hpp"

namespace quillmarsh::viewer::window {

struct SessionDevicesOptions {
    audio::OpenOutputLibrary open_audio;      // the system's output unless a test gives one
    gamepads::OpenLibrary open_gamepads;      // likewise
};

class SessionDevices {
public:
    SessionDevices(WindowState& state, SessionDevicesOptions options = {});
    // Stops the player and the controller thread.
    ~SessionDevices();
    SessionDevices(const SessionDevices&) = delete;
    SessionDevices& operator=(const SessionDevices&) = delete;

    // At each connection start: a player unless one exists or is starting.
    void start_audio();
    // Where the sound's state goes for the user (none: it plays), from the player's threads, until the window ends.
    void report_audio_status(std::function<void(std::optional<std::string>)> report);
    // Once, at window start.
    void start_gamepads();
    // The sink's way to the player.
    AudioHooks audio_hooks() const;
    // Controllers connected to this computer, as the controller thread last counted them.
    std::size_t connected_gamepads() const { return gamepad_count_->load(); }
    // Whether a player for the host's sound is running.
    static bool sound_output();

private:
    class Surroundings;
    WindowState& state_;
    SessionDevicesOptions options_;
    std::shared_ptr<Surroundings> surroundings_;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::size_t>> gamepad_count_ = std::make_shared<std::atomic<std::size_t>>(0);
    std::optional<std::thread> gamepads_;
    bool gamepads_started_ = false;
    struct AudioStatusShown {
        std::mutex lock;
        std::optional<std::string> text;
        std::function<void(std::optional<std::string>)> report;
    };
    std::shared_ptr<AudioStatusShown> audio_status_ = std::make_shared<AudioStatusShown>();
};

}  // namespace quillmarsh::viewer::window
