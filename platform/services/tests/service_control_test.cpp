#include "quillmarsh/platform/service_control.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>

#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

class ServiceTable : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("QUILLMARSH_MACHINE_DIR", dir_.path().c_str(), 1); }
    void TearDown() override { ::unsetenv("QUILLMARSH_SYSTEM_UID"); }

    Service create(const char* binary = "/bin/true") {
        ServiceConfig config;
        config.binary_path = std::string("\"") + binary + "\"";
        config.display_name = "Test";
        return ServiceManager::open(true)->create_service("Test", config).value();
    }
    testing::TempDir dir_;
};

TEST_F(ServiceTable, OnlyTheAdministratorsMayCreateOrFullyOpen) {
    (void)create();
    ::setenv("QUILLMARSH_SYSTEM_UID", "4321", 1);
    EXPECT_EQ(ServiceManager::open(true).error(), kErrorAccessDenied);
    auto manager = ServiceManager::open(false);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->open_service("Test", true).error(), kErrorAccessDenied);
    auto limited = manager->open_service("Test", false);
    ASSERT_TRUE(limited) << "users may query and start";
    EXPECT_EQ(limited->set_description("x").error(), kErrorAccessDenied);
    EXPECT_EQ(limited->remove().error(), kErrorAccessDenied);
    EXPECT_EQ(limited->query_status()->current_state, ServiceState::Stopped);
}

TEST_F(ServiceTable, ErrorsACallerSees) {
    auto manager = ServiceManager::open(true).value();
    EXPECT_EQ(manager.open_service("Test", true).error(), kErrorServiceDoesNotExist);
    const auto sleeper = dir_ / "sleeper";
    { std::ofstream(sleeper) << "#!/bin/sh\nexec sleep 30\n"; }
    std::filesystem::permissions(sleeper, std::filesystem::perms(0755));
    auto service = create(sleeper.c_str());
    EXPECT_EQ(manager.create_service("Test", ServiceConfig{}).error(), kErrorServiceExists);
    EXPECT_EQ(service.control(kServiceControlStop).error(), kErrorServiceNotActive);
    ASSERT_TRUE(service.start());
    auto again = service.start();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), kErrorServiceAlreadyRunning) << "starting until its dispatcher connects";
    const int pid = simulated_machine::service_process_id("Test");
    EXPECT_NE(pid, 0);
    if (pid > 0) ::kill(pid, SIGKILL);
    ASSERT_TRUE(service.remove());
    EXPECT_EQ(manager.open_service("Test", true).error(), kErrorServiceDoesNotExist);
}

TEST_F(ServiceTable, AServiceRunsInItsAdministratorsEnvironmentNotItsStartersOne) {
    const auto probe = dir_ / "probe";
    const auto seen_path = dir_ / "seen";
    {
        std::ofstream(probe) << "#!/bin/sh\necho \"$QUILLMARSH_PROBE\" > " << seen_path.string() << ".part && mv "
                             << seen_path.string() << ".part " << seen_path.string() << "\n";
    }
    std::filesystem::permissions(probe, std::filesystem::perms(0755));
    ::setenv("QUILLMARSH_PROBE", "configured", 1);
    auto service = create(probe.c_str());
    ::setenv("QUILLMARSH_PROBE", "starter", 1);
    ASSERT_TRUE(service.start());
    for (int i = 0; i < 1000 && !std::filesystem::exists(seen_path); ++i) ::usleep(10000);
    std::ifstream seen(seen_path);
    std::string text;
    std::getline(seen, text);
    EXPECT_EQ(text, "configured");
    ::unsetenv("QUILLMARSH_PROBE");
}

TEST_F(ServiceTable, AProgramThatEndsIsStopped) {
    auto service = create("/bin/true");
    ASSERT_TRUE(service.start());
    for (int i = 0; i < 1000 && service.query_status()->current_state != ServiceState::Stopped; ++i) ::usleep(10000);
    EXPECT_EQ(service.query_status()->current_state, ServiceState::Stopped);
    EXPECT_EQ(simulated_machine::service_process_id("Test"), 0);
}

TEST_F(ServiceTable, TheDispatcherRefusesAProcessTheTableDidNotStart) {
    (void)create();
    bool ran = false;
    EXPECT_EQ(start_service_ctrl_dispatcher("Test", [&] { ran = true; }).error(), kErrorFailedServiceControllerConnect);
    EXPECT_FALSE(ran);
}

TEST_F(ServiceTable, AnInjectedFailureHitsItsCallInEveryProcessUntilCleared) {
    simulated_machine::fail_service_call("CreateServiceW", 87);
    EXPECT_EQ(ServiceManager::open(true)->create_service("Test", ServiceConfig{}).error(), 87u);
    simulated_machine::clear_service_call_failures();
    EXPECT_TRUE(ServiceManager::open(true)->create_service("Test", ServiceConfig{}));
}

TEST_F(ServiceTable, SecurityDescriptorsMustBeShapedLikeOne) {
    EXPECT_TRUE(convert_security_descriptor("D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)"));
    EXPECT_TRUE(convert_security_descriptor("O:SYD:P(A;;GA;;;SY)(A;;0x120082;;;IU)"));
    EXPECT_EQ(convert_security_descriptor("D:(A;;GA;;;SY").error(), kErrorInvalidSecurityDescriptor);
    EXPECT_EQ(convert_security_descriptor("(A;;GA;;;SY)").error(), kErrorInvalidSecurityDescriptor);
}

}  // namespace
}  // namespace quillmarsh::platform
