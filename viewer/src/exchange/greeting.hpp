#pragma once

// The host's greeting as the viewer takes it: the protocol version, the limits clamped to the
// viewer's own, and whether the host announces its clipboard changes.

#include <cstdint>
#include <optional>

#include "exchange/exchange_state.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::viewer::exchange {

struct Greeting {
    std::uint64_t version = 1;
    HostLimits limits;
    bool clipboard_events = false;
};

// None unless "ready" is true.
std::optional<Greeting> read_greeting(const json::Value& message);

}  // namespace quillmarsh::viewer::exchange
