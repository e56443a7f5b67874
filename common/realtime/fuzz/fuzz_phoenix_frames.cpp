// Text frames of the realtime channel as the host reads them.
#include <cstdlib>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/realtime/phoenix_frames.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh;
    using Kind = realtime::InboundFrame::Kind;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const realtime::InboundFrame frame = realtime::read_inbound_frame(text);
    // Only what is not one JSON value, or is too long, is dropped.
    const bool readable = size <= realtime::kLongestInboundText && json::parse(text).has_value();
    if ((frame.kind == Kind::Dropped) == readable) std::abort();
    // What the host passes on is JSON.
    if ((frame.kind == Kind::Reply || frame.kind == Kind::Closed) && !json::parse(frame.detail)) std::abort();
    // A signal the host forwards reads back as the same signal (short of the length limit).
    if (frame.kind == Kind::Signal && size < realtime::kLongestInboundText / 2) {
        const realtime::InboundFrame again = realtime::read_inbound_frame(realtime::signal_broadcast_frame("t", frame.signal, 1));
        if (again.kind != Kind::Signal || json::normalized(again.signal) != json::normalized(frame.signal)) std::abort();
    }
    return 0;
}
