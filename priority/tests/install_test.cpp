// `quillmarsh-priority install` as a process, run from a folder that holds it and a host.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

namespace machine = platform::simulated_machine;
using test_support::run_program;

class Install : public ::testing::Test {
protected:
    // The installer's folder (like a download folder) with the installer and a host beside it.
    std::filesystem::path place_installer(const std::string& folder_name, bool with_host = true) {
        const auto folder = machine_.machine().root() / folder_name;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(kPriorityProgram, folder / "quillmarsh-priority");
        if (with_host) std::filesystem::copy_file(kTestHost, folder / "quillmarsh-host");
        return folder / "quillmarsh-priority";
    }
    std::string hosts() const { return read_file(machine_.install_folder() / "hosts.txt").value_or("(none)"); }
    platform::ServiceState state() const {
        auto manager = platform::ServiceManager::open(false);
        auto service = manager->open_service("QuillmarshPriority", false);
        if (!service) return platform::ServiceState::Stopped;
        return service->query_status().value_or(platform::ServiceStatus{}).current_state;
    }
    bool running() const {
        return eventually([&] { return state() == platform::ServiceState::Running; });
    }

    ServiceMachine machine_;
};

TEST_F(Install, EachFailingStepEndsWithItsTextAndExitCodeOne) {
    struct Case {
        const char* call;
        std::uint32_t error;
        bool service_exists;
        std::string text;
    };
    const Case cases[] = {
        {"OpenSCManagerW", 5, false, "the service manager refused (error 5): run as administrator"},
        {"CreateServiceW", 87, false, "could not create the service (error 87)"},
        {"CreateServiceW", 1073, false, "could not open the existing service"},
        {"ChangeServiceConfigW", 87, true, "could not update the service (error 87)"},
        {"ChangeServiceConfig2W/description", 87, false, "could not set the service description (error 87)"},
        {"ChangeServiceConfig2W/failure-actions", 87, false,
         "could not set the service to restart after a failure (error 87)"},
        {"ChangeServiceConfig2W/failure-actions-flag", 87, false,
         "could not set the service to restart after an unexpected exit (error 87)"},
        {"ConvertStringSecurityDescriptorToSecurityDescriptorW", 1337, false,
         "could not prepare the service permissions (error 1337)"},
        {"SetServiceObjectSecurity", 5, false, "could not let signed-in users start the service (error 5)"},
        {"StartServiceW", 1053, false, "could not start the service (error 1053)"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto installer = place_installer(fmt::format("case{}", n++));
        machine::clear_service_call_failures();
        if (c.service_exists) {
            auto manager = platform::ServiceManager::open(true);
            (void)manager->create_service("QuillmarshPriority", platform::ServiceConfig{});
        }
        machine::fail_service_call(c.call, c.error);
        auto run = run_program(installer, {"install"});
        EXPECT_EQ(run.exit_code, 1) << c.call;
        EXPECT_EQ(run.error_output, "quillmarsh-priority: " + c.text + "\n") << c.call;
        machine::clear_service_call_failures();
        if (auto manager = platform::ServiceManager::open(true)) {
            if (auto service = manager->open_service("QuillmarshPriority", true)) (void)service->remove();
        }
    }
}

TEST_F(Install, WithoutAdministratorRightsTheServiceManagerRefuses) {
    auto run = run_program(place_installer("downloads"), {"install"}, {"QUILLMARSH_SYSTEM_UID=4321"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.error_output, "quillmarsh-priority: the service manager refused (error 5): run as administrator\n");
    EXPECT_EQ(run_program(place_installer("again"), {"uninstall"}, {"QUILLMARSH_SYSTEM_UID=4321"}).error_output,
              "quillmarsh-priority: the service manager refused (error 5): run as administrator\n");
}

TEST_F(Install, UninstallWithoutAServiceRemovesTheFiles) {
    machine_.write_hosts("/opt/a\n");
    auto run = run_program(place_installer("downloads"), {"uninstall"});
    EXPECT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(hosts(), "(none)");
}

TEST_F(Install, AnAlreadyRunningServiceCountsAsStarted) {
    machine::fail_service_call("StartServiceW", platform::kErrorServiceAlreadyRunning);
    EXPECT_EQ(run_program(place_installer("downloads"), {"install"}).exit_code, 0);
    EXPECT_EQ(read_file(machine_.install_folder() / "version.txt").value_or(""), "5");
}

TEST_F(Install, TwiceKeepsTheListedHostAndReconfiguresTheService) {
    const auto installer = place_installer("downloads");
    auto first = run_program(installer, {"install"});
    ASSERT_EQ(first.exit_code, 0) << first.error_output;
    const std::string host = (installer.parent_path() / "quillmarsh-host").string();
    EXPECT_EQ(hosts(), host + "\r\n");
    ASSERT_TRUE(running());
    const int first_pid = machine::service_process_id("QuillmarshPriority");

    // Listed already, in other letter case and layout: not rewritten.
    std::string upper = host;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    machine_.write_hosts("\n  " + upper + "  \n");
    auto second = run_program(installer, {"install"});
    ASSERT_EQ(second.exit_code, 0) << second.error_output;
    EXPECT_EQ(hosts(), "\n  " + upper + "  \n");
    ASSERT_TRUE(running());
    EXPECT_NE(machine::service_process_id("QuillmarshPriority"), first_pid) << "stopped and started again";
}

TEST_F(Install, AddingAHostNormalisesTheList) {
    machine_.write_hosts("\xFF\n");
    ASSERT_EQ(run_program(place_installer("downloads"), {"install"}).exit_code, 0);
    EXPECT_EQ(hosts(), (machine_.machine().root() / "downloads" / "quillmarsh-host").string() + "\r\n");
    machine_.write_hosts("/opt/other/quillmarsh-host\n\n  \n");
    ASSERT_EQ(run_program(place_installer("second"), {"install"}).exit_code, 0);
    EXPECT_EQ(hosts(), "/opt/other/quillmarsh-host\r\n" +
                           (machine_.machine().root() / "second" / "quillmarsh-host").string() + "\r\n");
}

TEST_F(Install, FromTheInstalledCopyNothingIsCopiedOrListed) {
    ASSERT_EQ(run_program(place_installer("downloads"), {"install"}).exit_code, 0);
    const auto installed = machine_.install_folder() / "quillmarsh-priority";
    struct stat before{};
    ::stat(installed.c_str(), &before);
    machine_.write_hosts("/opt/kept\n");
    auto again = run_program(installed, {"install"});
    EXPECT_EQ(again.exit_code, 0) << again.error_output;
    struct stat after{};
    ::stat(installed.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(hosts(), "/opt/kept\n");
    EXPECT_TRUE(running());
}

TEST_F(Install, WithoutAHostBesideItTheListIsNotTouched) {
    ASSERT_EQ(run_program(place_installer("downloads", false), {"install"}).exit_code, 0);
    EXPECT_EQ(hosts(), "(none)");
    EXPECT_TRUE(running());
}

TEST_F(Install, AHostOthersCouldReplaceIsNotListed) {
    const auto installer = place_installer("open");
    ::chmod(installer.parent_path().c_str(), 0777);
    ASSERT_EQ(run_program(installer, {"install"}).exit_code, 0);
    EXPECT_EQ(hosts(), "(none)");
}

TEST_F(Install, AProgramFolderOthersCanWriteIsRefused) {
    ::chmod(machine_.machine().program_files().c_str(), 0777);
    auto run = run_program(place_installer("downloads"), {"install"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.error_output,
              "quillmarsh-priority: " + machine_.install_folder().string() + ": other users can change this folder\n");
    EXPECT_EQ(hosts(), "(none)");
}

TEST_F(Install, TheServiceModeOutsideTheTablePrintsNothingAndExitsWithZero) {
    auto run = run_program(kPriorityProgram, {});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.error_output, "");
    EXPECT_EQ(run_program(kPriorityProgram, {"Install"}).exit_code, 0);
    EXPECT_EQ(state(), platform::ServiceState::Stopped);
}

}  // namespace
}  // namespace quillmarsh::priority::testing
