#include "input/ui_pointer_values.hpp"

#include <cmath>

namespace quillmarsh::viewer::input {
namespace {

namespace in = records::input;

bool fraction(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
bool position(double x, double y) { return (fraction(x) && fraction(y)) || (x == -1 && y == -1); }
bool distance(double d) { return std::isfinite(d) && std::fabs(d) <= 10000; }
bool key_texts(const std::string& code, const std::string& key) { return code.size() <= 50 && key.size() <= 128; }

struct Accepted {
    bool operator()(const in::Probe&) const { return false; }
    bool operator()(const in::Gamepad&) const { return false; }
    bool operator()(const in::MouseMove& m) const { return position(m.x, m.y); }
    bool operator()(const in::MouseDown& m) const { return m.b <= 4 && position(m.x, m.y); }
    bool operator()(const in::MouseUp& m) const { return m.b <= 4 && position(m.x, m.y); }
    bool operator()(const in::MouseRelative& m) const { return distance(m.dx) && distance(m.dy); }
    bool operator()(const in::Wheel& m) const { return distance(m.dx) && distance(m.dy); }
    bool operator()(const in::KeyDown& m) const { return key_texts(m.code, m.key); }
    bool operator()(const in::KeyUp& m) const { return key_texts(m.code, m.key); }
};

}  // namespace

std::optional<records::InputMessage> check_ui_pointer_values(const json::Value& value) {
    auto message = records::read_input_message(value);
    if (!message || !std::visit(Accepted{}, *message)) return std::nullopt;
    return std::move(*message);
}

}  // namespace quillmarsh::viewer::input
