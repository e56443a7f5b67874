#include "support/agent_process.hpp"

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "config/config_paths.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/platform/stop_event.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::testing {

using namespace std::chrono_literals;

ProcessOptions AgentProcessTest::options() const {
    ProcessOptions options;
    options.environment = {{std::string(config::kConfigDirVariable), folder.path().string()},
                           {"SSL_CERT_FILE", backend->ca_path().string()},
                           {"SSL_CERT_DIR", std::nullopt},
                           {"XDG_RUNTIME_DIR", events.path().string()},
                           {"QUILLMARSH_INSTANCE_PORT", std::to_string(free_port())},
                           {"QUILLMARSH_TICKET_PUBLIC_KEY",
                            local_backend::ticket_public_key(local_backend::test_ticket_signing_key())},
                           {"QUILLMARSH_DEVICE_KEY_LABEL", std::string(local_backend::kTestDeviceKeyLabel)},
                           {"QUILLMARSH_EXTRA_ROOT_CERTS", backend->ca_path().string()},
                           {"QUILLMARSH_STUN_URLS", "stun:127.0.0.1:9"}};
    return options;
}

std::uint16_t AgentProcessTest::free_port() {
    auto probe = start_local_backend({.realtime = false});
    return probe ? probe->port() : 0;
}

bool AgentProcessTest::set_stop_event() const {
    ScopedEnv events_here("XDG_RUNTIME_DIR", events.path().string());  // where this process looks for the event
    for (const auto& entry : std::filesystem::directory_iterator(events.path())) {
        const std::string stem = entry.path().stem().string();
        if (stem.starts_with("Quillmarsh-stop-")) return platform::StopEvent::set_named(stem).has_value();
    }
    return false;
}

local_backend::Device AgentProcessTest::paired() {
    const std::string code = backend->state().issue_pairing_code();
    const auto result = run_host({"pair", code, "--json", "--api", backend->origin()}, options());
    EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
    const auto devices = backend->state().devices();
    return devices.empty() ? local_backend::Device{} : devices.front();
}

void AgentProcessTest::expect_stops_cleanly(std::future<ProcessResult>& running) const {
    EXPECT_TRUE(eventually([this] { return set_stop_event(); }, 5s));
    ASSERT_EQ(running.wait_for(5s), std::future_status::ready);
    const auto ran = running.get();
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    return condition();
}

}  // namespace quillmarsh::host::testing
