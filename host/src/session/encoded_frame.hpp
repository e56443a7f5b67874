#pragma once

// One encoded access unit on its way from the `encode` thread to the stream task, through a queue of
// one so the encoder never runs more than one picture ahead of the network.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "encode/encoder_config.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/runtime/queue.hpp"

namespace quillmarsh::host::session {

struct EncodedFrame {
    runtime::Instant captured_at{};
    runtime::Instant encode_started{};
    runtime::Instant handed_over{};
    std::string_view encoder;
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    bool hevc = false;
    bool keyframe = false;
};

using FrameSender = runtime::Sender<EncodedFrame>;
using FrameReceiver = runtime::Receiver<EncodedFrame>;

inline std::pair<FrameSender, FrameReceiver> make_frame_queue() { return runtime::bounded<EncodedFrame>(1); }

// Blocks the calling thread (never one driving the runtime) while a frame waits; false once the
// stream task dropped its end, the frame then discarded.
bool send_encoded_frame(const FrameSender& sender, std::string_view encoder, bool hevc, encode::EncoderOutput output,
                        runtime::Instant captured_fallback, runtime::Instant encode_started_fallback);

}  // namespace quillmarsh::host::session
