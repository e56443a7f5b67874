// Streaming priorities against a stand-in gpu-priority server on a private pipe folder and machine store.
#include "windows_timer/stream_priorities.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "quillmarsh/platform/stream_priority.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "support/recorded_log.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::windows_timer {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

enum class Server { Grants, Refuses, GrantsLate, WrongOwner };

// One connection: the answer (a late one only once the test says the host has stopped waiting),
// then reads until the host closes.
class GpuPriorityServer {
public:
    explicit GpuPriorityServer(Server kind) {
        auto server = platform::PipeServer::create(platform::kGpuPriorityPipe);
        EXPECT_TRUE(server);
        if (!server) return;
        thread_ = std::thread([this, kind, server = std::move(*server)]() mutable {
            auto connection = server.accept();
            if (!connection) return;
            if (kind == Server::GrantsLate) late_answer_due_.wait(false);
            const std::uint8_t reply[] = {kind == Server::Refuses ? platform::kGpuPriorityRefused : platform::kGpuPriorityGranted};
            (void)connection->write_all(reply);
            answered_ = true;
            std::uint8_t byte[1];
            while (true) {
                auto n = connection->read_some(byte);
                if (!n || *n == 0) break;
            }
            closed_by_host_ = true;
        });
    }
    ~GpuPriorityServer() {
        answer_late();
        if (thread_.joinable()) thread_.join();
    }
    void answer_late() {
        late_answer_due_ = true;
        late_answer_due_.notify_all();
    }
    bool answered() const { return answered_; }
    bool closed_by_host() const { return closed_by_host_; }

private:
    std::thread thread_;
    std::atomic<bool> late_answer_due_{false}, answered_{false}, closed_by_host_{false};
};

struct Machine {
    fs::path root = fs::temp_directory_path() / ("qm-priorities-" + std::to_string(::getpid()));
    ScopedEnv pipes{"QUILLMARSH_PIPE_DIR", (root / "pipes").string()};
    ScopedEnv machine{"QUILLMARSH_MACHINE_DIR", (root / "machine").string()};
    ScopedEnv system{"QUILLMARSH_SYSTEM_UID", std::to_string(::getuid())};
    ScopedEnv gpu{"QUILLMARSH_GPU_PRIORITY", std::nullopt};
    Machine() {
        fs::create_directories(root / "pipes");
        fs::create_directories(root / "machine");
    }
    ~Machine() { fs::remove_all(root); }
    static std::optional<int> own_gpu_class() { return platform::simulated_machine::gpu_priority_class(::getpid()); }
};

constexpr const char* kNotRunning =
    "the Quillmarsh priority service is not running: GPU priority stays at high, so a game that keeps the graphics card "
    "busy makes the stream stutter (run the Quillmarsh installer again to repair it)";

struct PriorityCase {
    const char* name;
    Server server;
    std::vector<std::string> warnings;
    std::optional<int> gpu_class_while_streaming;  // the host's own setting; none when the service holds it
};

class StreamPrioritiesTest : public ::testing::TestWithParam<PriorityCase> {};

// The service's realtime leaves the host's own class alone; otherwise the host sets high itself, and
// a late answer's pipe stays open until the stream ends, so the service cannot reset the class early.
TEST_P(StreamPrioritiesTest, RaisesThroughTheServiceOrDirectlyAndRestores) {
    const PriorityCase& c = GetParam();
    Machine machine;
    testing::RecordedLog log(log::Level::Info);
    std::optional<GpuPriorityServer> server;
    {
        // A server of another owner than the system is no service.
        std::optional<ScopedEnv> owner;
        if (c.server == Server::WrongOwner) owner.emplace("QUILLMARSH_SYSTEM_UID", std::to_string(::getuid() + 1));
        server.emplace(c.server);
    }
    {
        std::optional<ScopedEnv> owner;
        if (c.server == Server::WrongOwner) owner.emplace("QUILLMARSH_SYSTEM_UID", std::to_string(::getuid() + 1));
        PriorityHold hold = hold_stream_priorities();
        EXPECT_TRUE(hold.timer);
    }
    EXPECT_EQ(log.messages(log::Level::Warn), c.warnings);
    EXPECT_EQ(platform::process_priority_class(), platform::kHighPriorityClass);
    EXPECT_TRUE(platform::mmcss_enabled());
    EXPECT_EQ(platform::open_timer_periods(), 1u);
    EXPECT_EQ(Machine::own_gpu_class(), c.gpu_class_while_streaming);
    if (c.server == Server::Grants || c.server == Server::GrantsLate) {
        server->answer_late();
        EXPECT_TRUE(quillmarsh::testing::eventually([&] { return server->answered(); }));
        EXPECT_FALSE(server->closed_by_host()) << "the pipe is held while the stream runs";
    }

    // A second stream holds the same raise; only the last release restores.
    (void)hold_stream_priorities();
    release_stream_priorities();
    EXPECT_EQ(platform::process_priority_class(), platform::kHighPriorityClass);
    release_stream_priorities();
    EXPECT_EQ(platform::process_priority_class(), platform::kNormalPriorityClass);
    EXPECT_FALSE(platform::mmcss_enabled());
    EXPECT_EQ(platform::open_timer_periods(), 0u);
    if (c.gpu_class_while_streaming) {
        EXPECT_EQ(Machine::own_gpu_class(), 2);
    }
    server.reset();  // joins: the host's release closed the pipe
}

INSTANTIATE_TEST_SUITE_P(
    Servers, StreamPrioritiesTest,
    ::testing::Values(PriorityCase{"Grants", Server::Grants, {}, std::nullopt},
                      PriorityCase{"Refuses", Server::Refuses, {"the Quillmarsh priority service refused Realtime for this host"}, 4},
                      PriorityCase{"GrantsLate", Server::GrantsLate, {"the Quillmarsh priority service did not answer"}, 4},
                      PriorityCase{"WrongOwner", Server::WrongOwner, {kNotRunning}, 4}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StreamPriorities, RealtimeIsAskedOnlyByTheExactWordInAnyCase) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"realtime", 5}, {"REALTIME", 5}, {"RealTime", 5}, {"realtime ", 4}, {"high", 4}};
    for (const auto& c : cases) {
        Machine machine;
        ScopedEnv gpu("QUILLMARSH_GPU_PRIORITY", c.value);
        testing::RecordedLog log(log::Level::Info);
        (void)hold_stream_priorities();
        EXPECT_EQ(Machine::own_gpu_class(), c.expected) << c.value;
        release_stream_priorities();
    }
}

}  // namespace
}  // namespace quillmarsh::host::windows_timer
