#pragma once

// One pass of the `gamepads` thread: gives each local controller one of four slots and hands a
// `gp` to the session whenever its state changes, and once a second while it stays the same.

#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <vector>

#include "gamepads/controller_state.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/records/input.hpp"

namespace quillmarsh::viewer::gamepads {

inline constexpr std::chrono::seconds kResendAfter{1};
inline constexpr std::size_t kSlots = 4;

// What the thread needs of the session handle and the window.
class GamepadSurroundings {
public:
    virtual ~GamepadSurroundings() = default;
    virtual bool session_running() = 0;
    virtual bool gamepads_allowed() = 0;
    virtual bool window_active() = 0;
    virtual void send(records::InputMessage message) = 0;
};

class GamepadPoller {
public:
    GamepadPoller(GamepadLibrary& library, GamepadSurroundings& surroundings)
        : library_(library), surroundings_(surroundings) {}

    void pass(Instant now);
    // The number of controllers the library reports, for the interface.
    std::size_t connected_count() const { return connected_count_.load(std::memory_order_relaxed); }

private:
    struct KnownController {
        std::uint8_t slot = 0;
        std::vector<float> last_b, last_a;
        Instant sent_at{};
    };
    void send_empty(std::uint8_t slot);
    void forget_disconnected(const std::vector<ControllerId>& connected);
    std::optional<std::uint8_t> free_slot() const;

    GamepadLibrary& library_;
    GamepadSurroundings& surroundings_;
    std::map<ControllerId, KnownController> known_;
    bool paused_ = false;
    bool had_session_ = false;
    std::atomic<std::size_t> connected_count_{0};
};

}  // namespace quillmarsh::viewer::gamepads
