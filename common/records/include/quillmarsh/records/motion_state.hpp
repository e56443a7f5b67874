#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "quillmarsh/records/input.hpp"
#include "quillmarsh/records/motion.hpp"

namespace quillmarsh::records {

// Whether a sample can be applied at all: epoch and seq within 2^53 - 2 (seq from 1), finite
// coordinates, 0..1 when absolute and below 1e12 in magnitude when relative.
bool motion_usable(const Motion& sample);

// Ties the two pointer paths of one connection together: samples from `motion-v1`, checkpoints
// and input edges, by epoch and sequence number. Each call gives the events to inject, in order.
class MotionReceiver {
public:
    std::vector<InputMessage> on_sample(const Motion& sample);
    std::vector<InputMessage> on_checkpoint(const packet::Checkpoint& checkpoint) { return on_sample(checkpoint.motion); }
    // An edge of another epoch, with an unusable motion, or carrying a pointer event or probe is dropped whole.
    std::vector<InputMessage> on_edge(const packet::Edge& edge);
    // Once the `input` channel has closed every further sample and packet is ignored.
    void close() { closed_ = true; }

    std::uint64_t expected_epoch() const { return expected_epoch_; }

private:
    void apply(const Motion& sample, std::vector<InputMessage>& out);

    std::uint64_t expected_epoch_ = 0;
    std::optional<Motion> last_applied_;
    std::optional<Motion> held_;
    bool closed_ = false;
};

}  // namespace quillmarsh::records
