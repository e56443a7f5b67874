#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::exchange {

// What the channel task does with one text message of the exchange channel, rules tried in order.
enum class RouteKind {
    EndChannel,      // over the text message limit
    Ignored,         // not JSON, or no usable "id"
    Refusal,         // "ok" false: only `forget` applies
    Ack,             // "event" "ack" with usable members
    CancelOnly,      // a transfer cancel without "id": only `forget` applies
    SecondProtocol,  // one of the five second-protocol tags
    FirstProtocol,   // anything else with an "id"
};

struct TextRoute {
    RouteKind kind = RouteKind::Ignored;
    std::optional<std::uint32_t> forget;  // a transfer to stop before anything else
    std::uint32_t ack_transfer = 0;
    std::uint64_t ack_offset = 0;
    std::uint64_t id = 0;
    bool transfer_flag = false;  // "transfer" was an unsigned integer (read by the first protocol's "cancel")
    json::Value message;
};

TextRoute route_text_message(std::string_view text);

// A "transfer" member below 2^32.
std::optional<std::uint32_t> usable_transfer(const json::Value& message);

}  // namespace quillmarsh::host::exchange
