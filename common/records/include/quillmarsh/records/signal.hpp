#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "quillmarsh/json/json.hpp"
#include "quillmarsh/records/capabilities.hpp"

// The messages in which viewer and host negotiate a session over the realtime channel.
namespace quillmarsh::records::signal {

struct Hello {
    std::string from;
    std::string session_id;
    ViewerCapabilities caps;
    friend bool operator==(const Hello&, const Hello&) = default;
};
struct Offer {
    std::string from;
    std::string session_id;
    std::string sdp;
    friend bool operator==(const Offer&, const Offer&) = default;
};
struct Answer {
    std::string from;
    std::string session_id;
    std::string sdp;
    friend bool operator==(const Answer&, const Answer&) = default;
};
struct Ice {
    std::string from;
    std::string session_id;
    IceCandidateInit candidate;
    friend bool operator==(const Ice&, const Ice&) = default;
};
struct Busy {
    std::string from;
    std::string session_id;
    std::string reason;
    friend bool operator==(const Busy&, const Busy&) = default;
};
struct Bye {
    std::string from;
    std::string session_id;
    friend bool operator==(const Bye&, const Bye&) = default;
};

}  // namespace quillmarsh::records::signal

namespace quillmarsh::records {

using SignalMessage = std::variant<signal::Hello, signal::Offer, signal::Answer, signal::Ice, signal::Busy, signal::Bye>;

// The reason the host gives when it refuses a hello because another viewer is connected.
inline constexpr std::string_view kBusyReason = "Another viewer is connected to this computer.";

void serialize_signal_message(std::string& out, const SignalMessage& message);
std::string serialize_signal_message(const SignalMessage& message);

// The sender and session every signal message carries.
const std::string& signal_from(const SignalMessage& message);
const std::string& signal_session_id(const SignalMessage& message);

}  // namespace quillmarsh::records

namespace quillmarsh::json {

template <>
struct Record<records::signal::Hello> {
    using C = records::signal::Hello;
    static constexpr std::string_view name = "Hello";
    static constexpr auto members = std::tuple{member("from", &C::from), member("sessionId", &C::session_id), member("caps", &C::caps)};
};
template <>
struct Record<records::signal::Offer> {
    using C = records::signal::Offer;
    static constexpr std::string_view name = "Offer";
    static constexpr auto members = std::tuple{member("from", &C::from), member("sessionId", &C::session_id), member("sdp", &C::sdp)};
};
template <>
struct Record<records::signal::Answer> {
    using C = records::signal::Answer;
    static constexpr std::string_view name = "Answer";
    static constexpr auto members = std::tuple{member("from", &C::from), member("sessionId", &C::session_id), member("sdp", &C::sdp)};
};
template <>
struct Record<records::signal::Ice> {
    using C = records::signal::Ice;
    static constexpr std::string_view name = "Ice";
    static constexpr auto members = std::tuple{member("from", &C::from), member("sessionId", &C::session_id), member("candidate", &C::candidate)};
};
template <>
struct Record<records::signal::Busy> {
    using C = records::signal::Busy;
    static constexpr std::string_view name = "Busy";
    static constexpr auto members = std::tuple{member("from", &C::from), member("sessionId", &C::session_id), member("reason", &C::reason)};
};
template <>
struct Record<records::signal::Bye> {
    using C = records::signal::Bye;
    static constexpr std::string_view name = "Bye";
    static constexpr auto members = std::tuple{member("from", &C::from), member("sessionId", &C::session_id)};
};
template <>
struct Enum<records::SignalMessage> {
    static constexpr std::string_view name = "SignalMessage";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 6> tags{"hello", "offer", "answer", "ice", "busy", "bye"};
};

}  // namespace quillmarsh::json
