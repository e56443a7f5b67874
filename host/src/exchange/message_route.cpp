#include "exchange/message_route.hpp"

#include <array>
#include <limits>

#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/json/members.hpp"
#include "quillmarsh/json/parse.hpp"

namespace quillmarsh::host::exchange {
namespace {

constexpr std::array<std::string_view, 5> kSecondProtocolTags{"send-start", "send-end", "batch-end", "pull",
                                                              "pull-clipboard"};

const std::uint64_t* unsigned_member(const json::Value& message, std::string_view name) {
    const json::Value* member = message.find(name);
    return member ? member->as_unsigned() : nullptr;
}

bool string_member_is(const json::Value& message, std::string_view name, std::string_view text) {
    const std::string* value = json::text_member(message, name);
    return value && *value == text;
}

bool is_second_protocol(const json::Value& message) {
    for (const std::string_view tag : kSecondProtocolTags) {
        if (string_member_is(message, "op", tag)) return true;
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> usable_transfer(const json::Value& message) {
    const std::uint64_t* transfer = unsigned_member(message, "transfer");
    if (!transfer || *transfer > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*transfer);
}

TextRoute route_text_message(std::string_view text) {
    TextRoute route;
    if (text.size() > quillmarsh::exchange::kHostTextMessageLimit) {
        route.kind = RouteKind::EndChannel;
        return route;
    }
    auto parsed = json::parse(text);
    if (!parsed) return route;
    route.message = std::move(*parsed);
    // Lookups on anything but an object find nothing.
    static const json::Value kNothing;
    const json::Value& message = route.message.as_object() ? route.message : kNothing;

    if (const json::Value* ok = message.find("ok"); ok && ok->as_bool() && !*ok->as_bool()) {
        route.kind = RouteKind::Refusal;
        route.forget = usable_transfer(message);
        return route;
    }
    if (string_member_is(message, "event", "ack")) {
        const auto transfer = usable_transfer(message);
        const std::uint64_t* offset = unsigned_member(message, "offset");
        if (!transfer || !offset) return route;
        route.kind = RouteKind::Ack;
        route.ack_transfer = *transfer;
        route.ack_offset = *offset;
        return route;
    }
    if (string_member_is(message, "op", "cancel") && unsigned_member(message, "transfer")) {
        route.forget = usable_transfer(message);
        const json::Value* id = message.find("id");
        if (!id || id->is_null()) {
            route.kind = RouteKind::CancelOnly;
            return route;
        }
    }
    const std::uint64_t* id = unsigned_member(message, "id");
    if (!id) {
        route.kind = RouteKind::Ignored;
        return route;
    }
    route.id = *id;
    if (is_second_protocol(message)) {
        route.kind = RouteKind::SecondProtocol;
        return route;
    }
    route.kind = RouteKind::FirstProtocol;
    route.transfer_flag = unsigned_member(message, "transfer") != nullptr;
    return route;
}

}  // namespace quillmarsh::host::exchange
