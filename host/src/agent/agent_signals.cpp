#include "agent/agent_signals.hpp"

namespace quillmarsh::host::agent {

records::signal::Busy busy_signal(std::string_view session_id, std::string_view reason) {
    return {.from = "host", .session_id = std::string(session_id), .reason = std::string(reason)};
}

records::signal::Bye bye_signal(std::string_view session_id) {
    return {.from = "host", .session_id = std::string(session_id)};
}

}  // namespace quillmarsh::host::agent
