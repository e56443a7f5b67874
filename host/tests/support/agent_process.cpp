#include "support/agent_process.hpp"

namespace quillmarsh::host::testing {

using namespace std::chrono_literals;

ProcessOptions AgentProcessTest::options() const {
    ProcessOptions options;
    options.environment = test_support::host_environment(*backend, folder.path(), events.path());
    return options;
}

bool AgentProcessTest::set_stop_event() const { return test_support::set_host_stop_event(events.path()); }

local_backend::Device AgentProcessTest::paired() {
    auto device = test_support::pair_host(QUILLMARSH_HOST_BINARY, *backend, options().environment);
    EXPECT_TRUE(device) << device.error().chain_text();
    return device ? *device : local_backend::Device{};
}

void AgentProcessTest::expect_stops_cleanly(std::future<ProcessResult>& running) const {
    EXPECT_TRUE(eventually([this] { return set_stop_event(); }, 30s));
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    const auto ran = running.get();
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
}

}  // namespace quillmarsh::host::testing
