#pragma once

// Where every input event of the window leaves for the session: relative moves scaled by the
// mouse speed (fractions carried from event to event), key codes remapped for the host.

#include <functional>
#include <mutex>

#include "input/shell_keys.hpp"
#include "quillmarsh/records/input.hpp"

namespace quillmarsh::viewer::input {

class InputSender {
public:
    explicit InputSender(std::function<void(records::InputMessage)> deliver) : deliver_(std::move(deliver)) {}

    // From any thread.
    void send(records::InputMessage message);
    // Without the remapping: the message's key codes are already as the host is to see them.
    void send_as_is(records::InputMessage message);
    // A new factor starts the remainders again.
    void set_speed(double factor);
    void set_swap(const ModifierSwap& swap);
    ModifierSwap swap() const;

private:
    std::function<void(records::InputMessage)> deliver_;
    std::mutex speed_lock_;
    double speed_ = 1.0, rest_x_ = 0, rest_y_ = 0;
    mutable std::mutex swap_lock_;
    ModifierSwap swap_;
};

}  // namespace quillmarsh::viewer::input
