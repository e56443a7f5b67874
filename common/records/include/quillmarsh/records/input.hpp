#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/json/json.hpp"

// One input event of the viewer, as the `input` channel and the input edges carry it.
namespace quillmarsh::records::input {

struct Probe {
    double sent_at = 0;
    friend bool operator==(const Probe&, const Probe&) = default;
};
struct MouseMove {
    double x = 0;
    double y = 0;
    friend bool operator==(const MouseMove&, const MouseMove&) = default;
};
struct MouseRelative {
    double dx = 0;
    double dy = 0;
    friend bool operator==(const MouseRelative&, const MouseRelative&) = default;
};
struct MouseDown {
    std::uint8_t b = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const MouseDown&, const MouseDown&) = default;
};
struct MouseUp {
    std::uint8_t b = 0;
    double x = 0;
    double y = 0;
    friend bool operator==(const MouseUp&, const MouseUp&) = default;
};
struct Wheel {
    double dx = 0;
    double dy = 0;
    friend bool operator==(const Wheel&, const Wheel&) = default;
};
struct KeyDown {
    std::string code;
    std::string key;
    friend bool operator==(const KeyDown&, const KeyDown&) = default;
};
struct KeyUp {
    std::string code;
    std::string key;
    friend bool operator==(const KeyUp&, const KeyUp&) = default;
};
struct Gamepad {
    std::uint8_t i = 0;
    std::vector<float> b;
    std::vector<float> a;
    std::optional<std::string> k;
    friend bool operator==(const Gamepad&, const Gamepad&) = default;
};

// The controller kind the viewer names for a PlayStation-style controller.
inline constexpr std::string_view kPlayStationKind = "ps";

}  // namespace quillmarsh::records::input

namespace quillmarsh::records {

using InputMessage = std::variant<input::Probe, input::MouseMove, input::MouseRelative, input::MouseDown, input::MouseUp,
                                  input::Wheel, input::KeyDown, input::KeyUp, input::Gamepad>;

void serialize_input_message(std::string& out, const InputMessage& message);
std::string serialize_input_message(const InputMessage& message);
// The event as a generic value (members in name order) for the viewer's input edges: float64
// members null when not finite, float32 list elements widened to float64; no event gives null.
json::Value input_message_value(const std::optional<InputMessage>& message);
// An input event held as a free-form value (the viewer's page hands them so); takes position tags too.
Result<InputMessage> read_input_message(const json::Value& value, json::Program program = json::Program::Viewer);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Record<records::input::Probe> {
    using C = records::input::Probe;
    static constexpr std::string_view name = "Probe";
    static constexpr auto members = std::tuple{member("sentAt", &C::sent_at)};
};
template <>
struct Record<records::input::MouseMove> {
    using C = records::input::MouseMove;
    static constexpr std::string_view name = "MouseMove";
    static constexpr auto members = std::tuple{member("x", &C::x), member("y", &C::y)};
};
template <>
struct Record<records::input::MouseRelative> {
    using C = records::input::MouseRelative;
    static constexpr std::string_view name = "MouseRelative";
    static constexpr auto members = std::tuple{member("dx", &C::dx), member("dy", &C::dy)};
};
template <>
struct Record<records::input::MouseDown> {
    using C = records::input::MouseDown;
    static constexpr std::string_view name = "MouseDown";
    static constexpr auto members = std::tuple{member("b", &C::b), member("x", &C::x), member("y", &C::y)};
};
template <>
struct Record<records::input::MouseUp> {
    using C = records::input::MouseUp;
    static constexpr std::string_view name = "MouseUp";
    static constexpr auto members = std::tuple{member("b", &C::b), member("x", &C::x), member("y", &C::y)};
};
template <>
struct Record<records::input::Wheel> {
    using C = records::input::Wheel;
    static constexpr std::string_view name = "Wheel";
    static constexpr auto members = std::tuple{member("dx", &C::dx), member("dy", &C::dy)};
};
template <>
struct Record<records::input::KeyDown> {
    using C = records::input::KeyDown;
    static constexpr std::string_view name = "KeyDown";
    static constexpr auto members = std::tuple{member("code", &C::code), member("key", &C::key)};
};
template <>
struct Record<records::input::KeyUp> {
    using C = records::input::KeyUp;
    static constexpr std::string_view name = "KeyUp";
    static constexpr auto members = std::tuple{member("code", &C::code), member("key", &C::key)};
};
template <>
struct Record<records::input::Gamepad> {
    using C = records::input::Gamepad;
    static constexpr std::string_view name = "Gamepad";
    static constexpr auto members = std::tuple{member("i", &C::i), member("b", &C::b), member("a", &C::a), member("k", &C::k, kLeftOut)};
};
template <>
struct Enum<records::InputMessage> {
    static constexpr std::string_view name = "InputMessage";
    static constexpr std::string_view tag = "t";
    static constexpr std::array<std::string_view, 9> tags{"probe", "mm", "mr", "md", "mu", "mw", "kd", "ku", "gp"};
    static constexpr bool integer_tags = true;
};

}  // namespace quillmarsh::json
