// The running service: its control handler, and the gpu-priority pipe.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "pipe_test_helpers.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

namespace machine = platform::simulated_machine;

TEST_F(ServicePipes, InterrogateChangesNothingAndStopEndsTheProcessAtOnce) {
    auto manager = platform::ServiceManager::open(true);
    auto service = manager->open_service("QuillmarshPriority", true);
    ASSERT_TRUE(service);
    auto interrogated = service->control(platform::kServiceControlInterrogate);
    ASSERT_TRUE(interrogated);
    EXPECT_EQ(interrogated->current_state, platform::ServiceState::Running);
    EXPECT_EQ(interrogated->controls_accepted, platform::kServiceAcceptStop | platform::kServiceAcceptShutdown);

    auto holder = service_.host({"gpu"});
    EXPECT_EQ(holder->read_line(), "R");
    const pid_t pid = service_.service_pid();
    auto stopped = service->control(platform::kServiceControlStop);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->current_state, platform::ServiceState::Stopped);
    EXPECT_TRUE(eventually([&] { return service_.service_pid() == 0; }));
    EXPECT_EQ(machine::gpu_priority_class(holder->pid()), platform::kGpuPriorityRealtime) << "no restore on stop";
    EXPECT_GT(pid, 0);
}

TEST_F(ServicePipes, AListedHostIsRealtimeWhileItsPipeIsOpenAndNormalAfter) {
    auto host = service_.host({"gpu"});
    EXPECT_EQ(host->read_line(), "R");
    EXPECT_EQ(machine::gpu_priority_class(host->pid()), platform::kGpuPriorityRealtime);
    host->write_line("close");
    EXPECT_EQ(host->read_line(), "closed");
    EXPECT_TRUE(eventually([&] { return machine::gpu_priority_class(host->pid()) == platform::kGpuPriorityNormal; }));
}

TEST_F(ServicePipes, TheClassIsRestoredEvenWhenTheListChangedMeanwhile) {
    auto host = service_.host({"gpu"});
    EXPECT_EQ(host->read_line(), "R");
    service_.write_hosts("");
    host->write_line("close");
    EXPECT_EQ(host->read_line(), "closed");
    EXPECT_TRUE(eventually([&] { return machine::gpu_priority_class(host->pid()) == platform::kGpuPriorityNormal; }));
}

TEST_F(ServicePipes, TwoHostsAreEachRestoredWhenTheirOwnPipeCloses) {
    auto first = service_.host({"gpu"});
    auto second = service_.host({"gpu"});
    EXPECT_EQ(first->read_line(), "R");
    EXPECT_EQ(second->read_line(), "R");
    first->write_line("close");
    EXPECT_EQ(first->read_line(), "closed");
    EXPECT_TRUE(eventually([&] { return machine::gpu_priority_class(first->pid()) == platform::kGpuPriorityNormal; }));
    EXPECT_EQ(machine::gpu_priority_class(second->pid()), platform::kGpuPriorityRealtime);
}

}  // namespace
}  // namespace quillmarsh::priority::testing
