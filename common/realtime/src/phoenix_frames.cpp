#include "quillmarsh/realtime/phoenix_frames.hpp"

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/json/members.hpp"

namespace quillmarsh::realtime {

namespace {

// Generic values are written with every object's members in byte order of their names.
std::string frame(std::string_view topic, std::string_view event, json::Value payload, std::uint64_t ref) {
    json::Value out;
    out.set("event", json::Value(event));
    out.set("payload", std::move(payload));
    out.set("ref", json::Value(std::to_string(ref)));
    out.set("topic", json::Value(topic));
    return json::to_sorted_text(out);
}

const json::Value* member(const json::Value* value, std::string_view name) {
    return value ? value->find(name) : nullptr;
}

const std::string* string_member(const json::Value* value, std::string_view name) {
    return value ? json::text_member(*value, name) : nullptr;
}

std::string compact_or_null(const json::Value* value) { return value ? json::to_sorted_text(*value) : "null"; }

}  // namespace

std::string join_frame(std::string_view topic, std::string_view access_token, std::uint64_t ref) {
    json::Value broadcast;
    broadcast.set("ack", json::Value(false));
    broadcast.set("self", json::Value(false));
    json::Value presence;
    presence.set("key", json::Value(""));
    json::Value config;
    config.set("broadcast", std::move(broadcast));
    config.set("postgres_changes", json::Value(json::Array{}));
    config.set("presence", std::move(presence));
    json::Value payload;
    payload.set("access_token", json::Value(access_token));
    payload.set("config", std::move(config));
    return frame(topic, "phx_join", std::move(payload), ref);
}

std::string heartbeat_frame(std::uint64_t ref) {
    return frame(kHeartbeatTopic, "heartbeat", json::Value(json::Object{}), ref);
}

std::string signal_broadcast_frame(std::string_view topic, const json::Value& envelope, std::uint64_t ref) {
    json::Value payload;
    payload.set("event", json::Value("signal"));
    payload.set("payload", envelope);
    payload.set("type", json::Value("broadcast"));
    return frame(topic, "broadcast", std::move(payload), ref);
}

InboundFrame read_inbound_frame(std::string_view text) {
    InboundFrame frame;
    if (text.size() > kLongestInboundText) return frame;
    auto parsed = json::parse(text);
    if (!parsed) return frame;
    const json::Value* value = &*parsed;
    const std::string* event = value->as_object() ? string_member(value, "event") : nullptr;
    frame.event = event ? *event : std::string();
    const json::Value* payload = member(value, "payload");
    if (frame.event == "system" || frame.event == "presence_state" || frame.event == "presence_diff") {
        frame.kind = InboundFrame::Kind::Ignored;
    } else if (frame.event == "phx_reply") {
        frame.kind = InboundFrame::Kind::Reply;
        if (const std::string* topic = string_member(value, "topic")) frame.topic = *topic;
        const std::string* status = string_member(payload, "status");
        frame.ok = status && *status == "ok";
        frame.detail = compact_or_null(member(payload, "response"));
    } else if (frame.event == "phx_error" || frame.event == "phx_close") {
        frame.kind = InboundFrame::Kind::Closed;
        frame.detail = compact_or_null(payload);
    } else if (frame.event == "broadcast") {
        const std::string* inner = string_member(payload, "event");
        if (!inner || *inner != "signal") {
            frame.kind = InboundFrame::Kind::Ignored;
        } else {
            frame.kind = InboundFrame::Kind::Signal;
            if (const json::Value* signal = member(payload, "payload")) frame.signal = *signal;
        }
    } else {
        frame.kind = InboundFrame::Kind::Unhandled;
    }
    return frame;
}

}  // namespace quillmarsh::realtime
