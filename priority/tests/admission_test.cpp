// The running service refuses clients it must not trust, on every pipe.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "pipe_test_helpers.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

namespace machine = platform::simulated_machine;

class Refusals : public ServicePipes, public ::testing::WithParamInterface<const char*> {};

// A copy of the stand-in host somewhere the service must not trust.
std::filesystem::path placed_host(const ServiceMachine& service, const std::string& where) {
    const auto folder = service.machine().root() / where;
    std::filesystem::create_directories(folder);
    const auto copy = folder / "quillmarsh-host";
    std::filesystem::copy_file(kTestHost, copy);
    if (where == "open") {
        ::chmod(folder.c_str(), 0777);
        service.write_hosts(kTestHost.string() + "\r\n" + copy.string() + "\r\n");
    }
    return copy;
}

TEST_P(Refusals, NothingOnTheSecurePipesAndNOnGpuPriority) {
    const auto program = placed_host(service_, GetParam());
    service_.lock(true);
    service_.show_sign_in_screen();
    machine::set_virtual_screen({4, 4, std::vector<std::uint8_t>(64, 0x80)});

    auto gpu = service_.host({"gpu"}, program);
    EXPECT_EQ(gpu->read_line(), "N");
    EXPECT_EQ(machine::gpu_priority_class(gpu->pid()), std::nullopt);

    auto input = service_.host({"input"}, program);
    EXPECT_EQ(input->read_line(), "connected");
    input->write_line("wait-closed");
    EXPECT_EQ(input->read_line(), "closed");

    auto screen = service_.host({"screen", "0", "0", "4", "4", "4", "4"}, program);
    EXPECT_EQ(screen->read_line(), "closed");
    EXPECT_TRUE(service_.helpers("secure-input-helper").empty());
    EXPECT_TRUE(service_.helpers("secure-screen-helper").empty());
}

INSTANTIATE_TEST_SUITE_P(PriorityService, Refusals, ::testing::Values("unlisted", "open"));

TEST_F(ServicePipes, AnUnreadableListRefusesEveryone) {
    service_.write_hosts(kTestHost.string() + "\r\n\xFF\r\n");
    auto gpu = service_.host({"gpu"});
    EXPECT_EQ(gpu->read_line(), "N");
}

}  // namespace
}  // namespace quillmarsh::priority::testing
