#include "bridge/failure_class.hpp"

#include <string>

namespace quillmarsh::viewer::bridge {
namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

FailureReason classify_failure(std::string_view text) {
    const std::string lower = ascii_lower(text);
    if (lower.starts_with("the host did not answer")) return FailureReason::HostUnreachable;
    if (lower.starts_with("no network path")) return FailureReason::NatBlocked;
    if (lower.starts_with("host busy")) return FailureReason::HostBusy;
    for (std::string_view phrase : {"quillmarsh service", "signaling", "channel join", "channel closed", "realtime"})
        if (lower.find(phrase) != std::string::npos) return FailureReason::SignalingError;
    return FailureReason::Unknown;
}

std::pair<ConnectionState, std::optional<FailureReason>> classify_session_end(std::string_view text) {
    const std::string lower = ascii_lower(text);
    for (std::string_view start : {"no network path", "signaling closed", "connection closed"})
        if (lower.starts_with(start)) return {ConnectionState::Failed, FailureReason::ConnectionLost};
    return {ConnectionState::Closed, std::nullopt};
}

}  // namespace quillmarsh::viewer::bridge
