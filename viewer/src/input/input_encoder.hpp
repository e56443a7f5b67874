#pragma once

// Turns the window's input messages into the texts of the `input` and `motion-v1` channels:
// movement as samples on motion-v1 (the newest one per wake-up), everything else as input edges
// that carry the newest position and close the epoch, and a reliable checkpoint once the pointer
// has rested for 50 ms. One encoder per run of the session's input task, used by that task alone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quillmarsh/common/time.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/records/motion.hpp"

namespace quillmarsh::viewer::input {

using records::InputMessage;
using records::Motion;

enum class InputChannel { Input, Motion };

struct OutgoingInput {
    InputChannel channel = InputChannel::Input;
    std::string text;
    friend bool operator==(const OutgoingInput&, const OutgoingInput&) = default;
};

inline constexpr std::chrono::milliseconds kCheckpointRest{50};

class InputEncoder {
public:
    std::vector<OutgoingInput> encode_input_message(InputMessage message, Instant now);
    // The pending sample's text for motion-v1, once.
    std::optional<std::string> take_motion_sample();
    // The checkpoint text for `input` when the pointer has rested long enough.
    std::optional<std::string> motion_checkpoint_message(Instant now);
    // When the input task must wake for a checkpoint; none while no sample waits for one.
    std::optional<Instant> checkpoint_due() const { return checkpoint_due_; }

private:
    void record_motion_sample(records::PointerMode mode, double a, double b, Instant now, std::vector<OutgoingInput>& out);
    std::string input_edge_message(const std::optional<InputMessage>& event);

    std::optional<Instant> checkpoint_due_;
    std::optional<Motion> last_;
    std::optional<Motion> pending_;
    std::uint64_t epoch_ = 0;
    bool started_ = false;
};

}  // namespace quillmarsh::viewer::input
