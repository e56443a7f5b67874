#include "quillmarsh/local_backend/realtime_hub.hpp"

#include "quillmarsh/json/json.hpp"

namespace quillmarsh::local_backend {

namespace {

const json::Value* member(const json::Value* value, std::string_view name) {
    return value ? value->find(name) : nullptr;
}

std::string string_member(const json::Value* value, std::string_view name) {
    const json::Value* found = member(value, name);
    const std::string* text = found ? found->as_string() : nullptr;
    return text ? *text : std::string();
}

std::string frame(std::string_view event, json::Value payload, const json::Value& ref, std::string_view topic) {
    json::Value out;
    out.set("event", json::Value(event));
    out.set("payload", std::move(payload));
    out.set("ref", ref);
    out.set("topic", json::Value(topic));
    return json::to_sorted_text(out);
}

json::Value reply_payload(std::string_view status, json::Value response) {
    json::Value payload;
    payload.set("response", std::move(response));
    payload.set("status", json::Value(status));
    return payload;
}

json::Value reason(std::string_view text) {
    json::Value response;
    response.set("reason", json::Value(text));
    return response;
}

}  // namespace

RealtimeHub::ClientId RealtimeHub::attach(Deliver deliver) {
    std::lock_guard lock(mutex_);
    const ClientId id = next_id_++;
    clients_.emplace(id, Client{std::move(deliver), {}});
    return id;
}

void RealtimeHub::detach(ClientId client) {
    std::lock_guard lock(mutex_);
    clients_.erase(client);
}

void RealtimeHub::set_join_answer(JoinAnswer answer) {
    std::lock_guard lock(mutex_);
    join_answer_ = answer;
}

void RealtimeHub::set_access_token(std::string token) {
    std::lock_guard lock(mutex_);
    access_token_ = std::move(token);
}

std::size_t RealtimeHub::subscribers(std::string_view topic) const {
    std::lock_guard lock(mutex_);
    std::size_t count = 0;
    for (const auto& [id, client] : clients_) count += client.topics.contains(topic) ? 1 : 0;
    return count;
}

std::vector<std::string> RealtimeHub::broadcasts(std::string_view topic) const {
    std::lock_guard lock(mutex_);
    const auto found = broadcasts_.find(topic);
    return found == broadcasts_.end() ? std::vector<std::string>{} : found->second;
}

void RealtimeHub::handle_text(ClientId id, std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed || !parsed->as_object()) return;
    std::lock_guard lock(mutex_);
    const auto sender = clients_.find(id);
    if (sender == clients_.end()) return;
    Client& client = sender->second;
    const json::Value* message = &*parsed;
    const std::string event = string_member(message, "event");
    const std::string topic = string_member(message, "topic");
    const json::Value null_ref;
    const json::Value* ref = member(message, "ref");
    if (!ref) ref = &null_ref;
    const json::Value* payload = member(message, "payload");

    auto reply = [&](std::string_view status, json::Value response) {
        client.deliver(frame("phx_reply", reply_payload(status, std::move(response)), *ref, topic));
    };

    if (event == "heartbeat") return reply("ok", json::Value(json::Object{}));
    if (event == "phx_join") {
        if (!access_token_.empty() && string_member(payload, "access_token") != access_token_) {
            return reply("error", reason("invalid access token"));
        }
        if (join_answer_ == JoinAnswer::Ignore) return;
        if (join_answer_ == JoinAnswer::Refuse) return reply("error", reason("join refused"));
        const json::Value* self = member(member(member(payload, "config"), "broadcast"), "self");
        client.topics[topic] = self && self->as_bool() && *self->as_bool();
        json::Value response;
        response.set("postgres_changes", json::Value(json::Array{}));
        return reply("ok", std::move(response));
    }
    if (event == "phx_leave") {
        client.topics.erase(topic);
        return reply("ok", json::Value(json::Object{}));
    }
    if (event != "broadcast" || !client.topics.contains(topic) || !payload) return;
    const json::Value* inner = member(payload, "payload");
    broadcasts_[topic].push_back(inner ? json::to_sorted_text(*inner) : "null");
    const std::string relayed = frame("broadcast", *payload, null_ref, topic);
    for (auto& [other_id, other] : clients_) {
        const auto subscription = other.topics.find(topic);
        if (subscription == other.topics.end()) continue;
        if (other_id == id && !subscription->second) continue;
        other.deliver(relayed);
    }
}

}  // namespace quillmarsh::local_backend
