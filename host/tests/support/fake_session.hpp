#pragma once

// Sessions without a peer connection: each step can be made to fail or to hang.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ports/session.hpp"

namespace quillmarsh::host::testing {

// What happened to the sessions of one factory, in order ("start s1", "close s1", "drop s1", ...).
struct FakeSessionLog {
    std::vector<std::string> events;
    std::vector<ports::SessionStart> starts;
    std::vector<std::string> remote_offers;
    std::vector<std::string> candidates;
    int peer_event_tasks = 0;
    std::shared_ptr<std::atomic<bool>> connected = std::make_shared<std::atomic<bool>>(false);

    bool has(const std::string& event) const;
    std::size_t index_of(const std::string& event) const;  // events.size() when absent
};

struct FakeSessionBehaviour {
    std::optional<std::string> start_error;
    bool start_hangs = false;
    bool close_hangs = false;
    bool connect_at_start = false;
    std::optional<std::string> remote_offer_error;  // set_remote_offer fails
    std::string answer = "v=0 answer";
};

class FakeSessionFactory final : public ports::SessionFactory {
public:
    std::shared_ptr<FakeSessionLog> log = std::make_shared<FakeSessionLog>();
    FakeSessionBehaviour behaviour;

    runtime::awaitable<Result<std::unique_ptr<ports::SessionDriver>>> start_session(ports::SessionStart start) override;
};

}  // namespace quillmarsh::host::testing
