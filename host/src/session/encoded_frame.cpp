#include "session/encoded_frame.hpp"

#include "quillmarsh/common/log.hpp"
#include "session/duration_text.hpp"

namespace quillmarsh::host::session {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::session"};

}  // namespace

bool send_encoded_frame(const FrameSender& sender, std::string_view encoder, bool hevc, encode::EncoderOutput output,
                        runtime::Instant captured_fallback, runtime::Instant encode_started_fallback) {
    const runtime::Instant handed_over = runtime::now();
    // An output without a capture instant carries the clock's zero.
    const bool has_capture = output.captured_at != runtime::Instant{};
    EncodedFrame frame{.captured_at = has_capture ? output.captured_at : captured_fallback,
                       .encode_started = output.encode_started.value_or(encode_started_fallback),
                       .handed_over = handed_over,
                       .encoder = encoder,
                       .data = std::make_shared<const std::vector<std::uint8_t>>(std::move(output.data)),
                       .hevc = hevc,
                       .keyframe = output.keyframe};
    if (frame.keyframe) {
        const auto waited = frame.captured_at < handed_over ? handed_over - frame.captured_at : runtime::Duration::zero();
        log::debug(kLog, "keyframe, {} bytes, {} capture-to-encode", frame.data->size(),
                   duration_text(std::chrono::duration_cast<std::chrono::nanoseconds>(waited)));
    }
    return sender.blocking_send(std::move(frame)).has_value();
}

}  // namespace quillmarsh::host::session
