// The quillmarsh-host program paired with and run against the local backend, as a user runs it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "support/host_process.hpp"
#include "support/local_backend.hpp"

namespace quillmarsh::host::testing {
namespace {

using namespace std::chrono_literals;

class AgentProcessTest : public AccountTest {
protected:
    quillmarsh::testing::TempDir events;

    ProcessOptions options() const {
        ProcessOptions options;
        options.environment = {{std::string(config::kConfigDirVariable), folder.path().string()},
                               {"SSL_CERT_FILE", backend->ca_path().string()},
                               {"SSL_CERT_DIR", std::nullopt},
                               {"XDG_RUNTIME_DIR", events.path().string()},
                               {"QUILLMARSH_INSTANCE_PORT", std::to_string(free_port())},
                               {"QUILLMARSH_TICKET_PUBLIC_KEY",
                                local_backend::ticket_public_key(local_backend::test_ticket_signing_key())},
                               {"QUILLMARSH_DEVICE_KEY_LABEL", std::string(local_backend::kTestDeviceKeyLabel)},
                               {"QUILLMARSH_EXTRA_ROOT_CERTS", backend->ca_path().string()}};
        return options;
    }

    static std::uint16_t free_port() {
        auto probe = start_local_backend({.realtime = false});
        return probe ? probe->port() : 0;
    }

    // The running host's stop event, found by its name's beginning since its pid is the child's.
    bool set_stop_event() const {
        ::setenv("XDG_RUNTIME_DIR", events.path().c_str(), 1);  // where this process looks for the event
        for (const auto& entry : std::filesystem::directory_iterator(events.path())) {
            const std::string stem = entry.path().stem().string();
            if (stem.starts_with("Quillmarsh-stop-")) return platform::StopEvent::set_named(stem).has_value();
        }
        return false;
    }
};

TEST_F(AgentProcessTest, PairedHostSendsHeartbeatsAndEndsOnTheStopEvent) {
    const std::string code = backend->state().issue_pairing_code();
    const auto paired = run_host({"pair", code, "--json", "--api", backend->origin()}, options());
    ASSERT_EQ(paired.exit_code, 0) << paired.out << paired.err;
    ASSERT_EQ(backend->state().devices().size(), 1u);

    auto running = std::async(std::launch::async, [this] { return run_host({"run"}, options()); });
    const auto deadline = std::chrono::steady_clock::now() + 6s;
    while (backend->state().devices().front().heartbeats == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GE(backend->state().devices().front().heartbeats, 1u);
    EXPECT_TRUE(set_stop_event());
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    const auto ran = running.get();
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    EXPECT_TRUE(file("runtime-status.json").has_value());
}

}  // namespace
}  // namespace quillmarsh::host::testing
