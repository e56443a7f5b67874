#pragma once

// The quillmarsh-host program run as a process against the local backend: its environment, its
// stop event, and a computer paired with a dashboard code.

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>

#include "quillmarsh/local_backend/backend_state.hpp"
#include "quillmarsh/test_support/backend_host.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/host_process.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host::testing {

class AgentProcessTest : public AccountTest {
protected:
    quillmarsh::testing::TempDir events;

    // The configuration folder, the backend's authority and ticket key, a private event folder and
    // single-instance port.
    ProcessOptions options() const;

    // Sets a running host's stop event, found by its name's beginning since its pid is the child's.
    bool set_stop_event() const;

    // Pairs this folder's computer with the backend: its device record.
    local_backend::Device paired();

    void expect_stops_cleanly(std::future<ProcessResult>& running) const;
};

using test_support::eventually;

}  // namespace quillmarsh::host::testing
