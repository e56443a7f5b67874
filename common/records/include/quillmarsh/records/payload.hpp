#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/json.hpp"
#include "quillmarsh/records/signal.hpp"

namespace quillmarsh::records {

// The plaintext sealed in a signal envelope's `data`: a sequence number and one signal message.
struct Payload {
    std::uint64_t seq = 0;
    SignalMessage message;
};

// Reads a payload text by the rules of the program that `options` names.
Result<Payload> read_signal_payload(std::string_view text, const json::ReadOptions& options);

// The viewer's payload: a generic object, so "message" comes before "seq" and every message
// object has its members in name order.
std::string write_signal_payload(const SignalMessage& message, std::uint64_t seq);

}  // namespace quillmarsh::records

template <>
struct quillmarsh::json::Record<quillmarsh::records::Payload> {
    using P = quillmarsh::records::Payload;
    static constexpr std::string_view name = "Payload";
    static constexpr auto members = std::tuple{member("seq", &P::seq), member("message", &P::message)};
};
