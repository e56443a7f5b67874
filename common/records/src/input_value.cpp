#include <cmath>

#include "quillmarsh/records/input.hpp"

namespace quillmarsh::records {
namespace {

json::Value number(double value) { return std::isfinite(value) ? json::Value(value) : json::Value(nullptr); }

json::Value widened(const std::vector<float>& list) {
    json::Array out;
    out.reserve(list.size());
    for (float element : list) out.push_back(number(static_cast<double>(element)));
    return json::Value(std::move(out));
}

struct Members {
    json::Value& out;
    void operator()(const input::Probe& m) { out.set("sentAt", number(m.sent_at)); }
    void operator()(const input::MouseMove& m) { position(m.x, m.y); }
    void operator()(const input::MouseRelative& m) { distance(m.dx, m.dy); }
    void operator()(const input::MouseDown& m) { button(m.b, m.x, m.y); }
    void operator()(const input::MouseUp& m) { button(m.b, m.x, m.y); }
    void operator()(const input::Wheel& m) { distance(m.dx, m.dy); }
    void operator()(const input::KeyDown& m) { key(m.code, m.key); }
    void operator()(const input::KeyUp& m) { key(m.code, m.key); }
    void operator()(const input::Gamepad& m) {
        out.set("i", json::Value(static_cast<std::uint64_t>(m.i)));
        out.set("b", widened(m.b));
        out.set("a", widened(m.a));
        if (m.k) out.set("k", json::Value(*m.k));
    }

    void position(double x, double y) {
        out.set("x", number(x));
        out.set("y", number(y));
    }
    void distance(double dx, double dy) {
        out.set("dx", number(dx));
        out.set("dy", number(dy));
    }
    void button(std::uint8_t b, double x, double y) {
        out.set("b", json::Value(static_cast<std::uint64_t>(b)));
        position(x, y);
    }
    void key(const std::string& code, const std::string& text) {
        out.set("code", json::Value(code));
        out.set("key", json::Value(text));
    }
};

}  // namespace

json::Value input_message_value(const std::optional<InputMessage>& message) {
    if (!message) return json::Value(nullptr);
    json::Object members;
    members.reserve(5);  // the most any kind has: gp's a, b, i, k and t
    json::Value out(std::move(members));
    out.set("t", json::Value(json::Enum<InputMessage>::tags[message->index()]));
    std::visit(Members{out}, *message);
    return out;
}

}  // namespace quillmarsh::records
