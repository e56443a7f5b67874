#include "quillmarsh/records/payload.hpp"

namespace quillmarsh::records {

Result<Payload> read_signal_payload(std::string_view text, const json::ReadOptions& options) {
    return json::read<Payload>(text, options);
}

std::string write_signal_payload(const SignalMessage& message, std::uint64_t seq) {
    json::Value payload;
    payload.set("message", json::to_value(message));
    payload.set("seq", json::Value(seq));
    std::string out;
    out.reserve(128);
    json::Writer(out).value(payload, true);
    return out;
}

}  // namespace quillmarsh::records
