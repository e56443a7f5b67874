#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/records/input.hpp"

// Pointer movement on the unordered `motion-v1` channel and the packets of the ordered `input` channel.
namespace quillmarsh::records {

enum class PointerMode { Absolute, Relative };

// One movement sample; the viewer also writes "t":"motion", which the reader skips.
struct Motion {
    std::uint64_t epoch = 0;
    std::uint64_t seq = 0;
    PointerMode mode = PointerMode::Absolute;
    double x = 0;
    double y = 0;
    friend bool operator==(const Motion&, const Motion&) = default;
};

namespace packet {

// An event together with the movement that must precede it; closes epoch `epoch`.
struct Edge {
    std::uint64_t epoch = 0;
    std::optional<Motion> motion;
    std::optional<InputMessage> event;
    friend bool operator==(const Edge&, const Edge&) = default;
};
// A reliable copy of the latest sample.
struct Checkpoint {
    Motion motion;
    friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

}  // namespace packet

using Packet = std::variant<packet::Edge, packet::Checkpoint>;
// What one text of the `input` channel holds: a packet, tried first, or a plain input event.
using Incoming = std::variant<Packet, InputMessage>;

// The largest messages the channels read; longer ones are dropped unread.
inline constexpr std::size_t kMaxInputMessageBytes = 4096;
inline constexpr std::size_t kMaxMotionMessageBytes = 512;

Result<Incoming> deserialize_input_message(std::string_view text);
Result<Motion> deserialize_motion(std::string_view text);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Names<records::PointerMode> {
    using M = records::PointerMode;
    static constexpr std::array<std::pair<M, std::string_view>, 2> names{{{M::Absolute, "absolute"}, {M::Relative, "relative"}}};
};
template <>
struct Record<records::Motion> {
    using C = records::Motion;
    static constexpr std::string_view name = "Motion";
    static constexpr auto members = std::tuple{
        member("epoch", &C::epoch), member("seq", &C::seq), member("mode", &C::mode), member("x", &C::x), member("y", &C::y)};
};
template <>
struct Record<records::packet::Edge> {
    using C = records::packet::Edge;
    static constexpr std::string_view name = "Edge";
    // The array form holds all three values, null or not.
    static constexpr auto members = std::tuple{
        member("epoch", &C::epoch), member("motion", &C::motion, kElementNeeded), member("event", &C::event, kElementNeeded)};
};
template <>
struct Record<records::packet::Checkpoint> {
    using C = records::packet::Checkpoint;
    static constexpr std::string_view name = "Checkpoint";
    static constexpr auto members = std::tuple{member("motion", &C::motion)};
};
template <>
struct Enum<records::Packet> {
    static constexpr std::string_view name = "Packet";
    static constexpr std::string_view tag = "t";
    static constexpr std::array<std::string_view, 2> tags{"input-edge", "motion-checkpoint"};
    static constexpr bool integer_tags = true;
};
template <>
struct Untagged<records::Incoming> {
    static constexpr std::string_view name = "Incoming";
};

}  // namespace quillmarsh::json
