// The priority service from install to uninstall, on a private X server: installed from a
// download folder beside a host, it serves that host the sign-in screen's input and picture, and
// nothing to that host run by another user or with other code loaded into it.

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/simulated_machine_environment.hpp"
#include "quillmarsh/test_support/x_test_client.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"

namespace quillmarsh {
namespace {

namespace machine = platform::simulated_machine;
using test_support::ChildProcess;
using test_support::run_program;

const std::filesystem::path kPriorityProgram = QUILLMARSH_PRIORITY_PROGRAM;
const std::filesystem::path kTestHost = QUILLMARSH_TEST_HOST;
const std::filesystem::path kForeignLibrary = QUILLMARSH_FOREIGN_LIBRARY;

using quillmarsh::testing::eventually;
constexpr std::chrono::seconds kServiceLimit{10};

platform::ServiceState service_state() {
    auto manager = platform::ServiceManager::open(false);
    auto service = manager->open_service("QuillmarshPriority", false);
    if (!service) return platform::ServiceState::Stopped;
    return service->query_status().value_or(platform::ServiceStatus{}).current_state;
}

// Key 'A' down then up, one frame.
std::string type_a_frame() {
    auto record = [](std::uint32_t flags) {
        return fmt::format("00{:02x}000000{}{:02x}000000{}", 0x41, std::string(8, '0'), flags, std::string(8, '0'));
    };
    return "02" + record(0) + record(2);
}

// The priority program and the stand-in host in a download folder of the machine.
std::filesystem::path place_downloads(const test_support::SimulatedMachineEnvironment& environment) {
    const auto downloads = environment.root() / "downloads";
    std::filesystem::create_directories(downloads);
    std::filesystem::copy_file(kPriorityProgram, downloads / "quillmarsh-priority");
    std::filesystem::copy_file(kTestHost, downloads / "quillmarsh-host");
    return downloads;
}

TEST(PriorityAcceptance, InstalledFromDownloadsItServesTheSignInScreenToItsHostAndUninstallsCleanly) {
    auto xvfb = test_support::Xvfb::start(640, 480);
    ASSERT_TRUE(xvfb) << "Xvfb did not start";
    test_support::SimulatedMachineEnvironment environment;
    auto env = environment.environment();
    env.push_back("DISPLAY=" + xvfb->display());

    const auto downloads = place_downloads(environment);
    const auto host_program = downloads / "quillmarsh-host";

    auto install = run_program(downloads / "quillmarsh-priority", {"install"}, env);
    ASSERT_EQ(install.exit_code, 0) << install.error_output;
    EXPECT_EQ(install.error_output, "");

    const auto folder = environment.program_files() / "Quillmarsh";
    EXPECT_EQ(read_file(folder / "hosts.txt").value_or(""), host_program.string() + "\r\n");
    EXPECT_EQ(read_file(folder / "version.txt").value_or(""), "5");
    EXPECT_TRUE(std::filesystem::exists(folder / "quillmarsh-priority"));
    EXPECT_EQ(machine::service_record_text("QuillmarshPriority"),
              "type=16\n"
              "start_type=2\n"
              "error_control=1\n"
              "binary_path=\"" + (folder / "quillmarsh-priority").string() + "\"\n"
              "display_name=Quillmarsh priority\n"
              "account=LocalSystem\n"
              "description=Gives Quillmarsh's stream priority on the graphics card while it streams, so games do not "
              "make it stutter.\n"
              "failure_reset_period_s=86400\n"
              "failure_reboot_message=\n"
              "failure_command=\n"
              "failure_actions=restart/5000ms restart/5000ms restart/5000ms\n"
              "failure_actions_on_non_crash=1\n"
              "dacl=D:(A;;CCLCSWRPWPDTLOCRRC;;;SY)(A;;CCDCLCSWRPWPDTLOCRSDRCWDWO;;;BA)(A;;CCLCSWRPLOCRRC;;;IU)"
              "(A;;CCLCSWLOCRRC;;;SU)\n");
    ASSERT_TRUE(eventually([] { return service_state() == platform::ServiceState::Running; }, kServiceLimit));
    const int service_pid = machine::service_process_id("QuillmarshPriority");
    ASSERT_GT(service_pid, 0);

    // The computer is locked and the sign-in screen is in front.
    machine::set_session_locked(static_cast<std::uint32_t>(::getsid(0)), true);
    machine::set_input_desktop("Winlogon");
    machine::set_foreground_image("/windows/system32/logonui.exe");

    auto x_client = test_support::XTestClient::open(xvfb->display());
    ASSERT_TRUE(x_client);
    ChildProcess input(host_program, {"input"}, env);
    ASSERT_EQ(input.read_line(), "connected");
    input.write_line(type_a_frame());
    EXPECT_EQ(input.read_line(), "sent");
    EXPECT_EQ(x_client->next_key_text(), "a");

    x_client->paint_screen(0x204060);
    ChildProcess screen(host_program, {"screen", "0", "0", "640", "480", "320", "240"}, env);
    auto line = screen.read_line();
    // Right after connecting the helper may see the screen before the paint lands.
    while (line && line->starts_with("picture") && *line != "picture 320 240 204060") line = screen.read_line();
    EXPECT_EQ(line, "picture 320 240 204060");
    EXPECT_EQ(screen.read_line(), "keepalive 320 240");
    EXPECT_EQ(screen.read_line(), "keepalive 320 240");

    ChildProcess gpu(host_program, {"gpu"}, env);
    EXPECT_EQ(gpu.read_line(), "R");
    gpu.write_line("close");
    EXPECT_EQ(gpu.read_line(), "closed");

    auto uninstall = run_program(downloads / "quillmarsh-priority", {"uninstall"}, env);
    EXPECT_EQ(uninstall.exit_code, 0) << uninstall.error_output;
    EXPECT_EQ(service_state(), platform::ServiceState::Stopped);
    EXPECT_EQ(machine::service_record_text("QuillmarshPriority"), "");
    EXPECT_TRUE(eventually([&] { return ::kill(service_pid, 0) != 0 || platform::simulated_machine::service_process_id("QuillmarshPriority") == 0; }, kServiceLimit));
    EXPECT_FALSE(std::filesystem::exists(folder));

    machine::set_session_locked(static_cast<std::uint32_t>(::getsid(0)), false);
    // Keepalives sent before the unlock took effect may still be on their way.
    auto last = screen.read_line();
    while (last && last->starts_with("keepalive")) last = screen.read_line();
    EXPECT_EQ(last, "closed") << "unlocking ends the screen helper";
}

// The user of an X display: the owner of its socket, as the service reads it.
uid_t display_owner(const std::string& display) {
    struct stat info{};
    if (::stat(("/tmp/.X11-unix/X" + display.substr(1)).c_str(), &info) != 0) return static_cast<uid_t>(-1);
    return info.st_uid;
}

TEST(PriorityAcceptance, OnlyTheConsoleUsersOwnUntamperedHostIsServed) {
    auto xvfb = test_support::Xvfb::start(640, 480);
    ASSERT_TRUE(xvfb) << "Xvfb did not start";
    test_support::SimulatedMachineEnvironment environment;
    auto env = environment.environment();
    env.push_back("DISPLAY=" + xvfb->display());
    // Another user may reach the programs and the pipe folder; only the pipes themselves keep it out.
    ::chmod(environment.root().c_str(), 0755);
    const auto host_program = place_downloads(environment) / "quillmarsh-host";
    auto install = run_program(host_program.parent_path() / "quillmarsh-priority", {"install"}, env);
    ASSERT_EQ(install.exit_code, 0) << install.error_output;
    ASSERT_TRUE(eventually([] { return service_state() == platform::ServiceState::Running; }, kServiceLimit));

    // The console user is the one whose X server shows the desktop: this test's own.
    const uid_t console_user = display_owner(xvfb->display());
    ASSERT_EQ(console_user, ::getuid());
    const passwd* console_entry = ::getpwuid(console_user);
    ASSERT_NE(console_entry, nullptr);
    const gid_t console_group = console_entry->pw_gid;
    for (auto pipe : {platform::kGpuPriorityPipe, platform::kSecureInputPipe, platform::kSecureScreenPipe}) {
        struct stat info{};
        // The service reports running before its pipes listen, as a service does once it has started.
        ASSERT_TRUE(eventually([&] { return ::stat(platform::pipe_socket_path(pipe).c_str(), &info) == 0; })) << pipe;
        EXPECT_EQ(info.st_mode & 0777, 0660u) << pipe;
        EXPECT_EQ(info.st_uid, 0u) << pipe;
        EXPECT_EQ(info.st_gid, console_group) << pipe;
    }

    machine::set_session_locked(static_cast<std::uint32_t>(::getsid(0)), true);
    machine::set_input_desktop("Winlogon");
    machine::set_foreground_image("/windows/system32/logonui.exe");

    auto as_other_user = [&](std::string groups) {
        return std::vector<std::string>{"--reuid=65534", "--regid=65534", std::move(groups), host_program.string()};
    };
    struct Client {
        const char* name;
        std::filesystem::path program;
        std::vector<std::string> arguments;  // before the host's own
        std::vector<std::string> environment;
        bool reaches_the_pipes;
    };
    const Client refused[] = {
        {"another user", "/usr/bin/setpriv", as_other_user("--clear-groups"), {}, false},
        {"another user in the pipes' group", "/usr/bin/setpriv",
         as_other_user("--groups=" + std::to_string(console_group)), {}, true},
        {"a foreign library preloaded", host_program, {}, {"LD_PRELOAD=" + kForeignLibrary.string()}, true},
        {"a library folder for the loader", host_program, {}, {"LD_LIBRARY_PATH=" + kForeignLibrary.parent_path().string()}, true},
    };
    auto start = [&](const Client& client, std::vector<std::string> mode) {
        auto arguments = client.arguments;
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        auto child_env = env;
        child_env.insert(child_env.end(), client.environment.begin(), client.environment.end());
        return std::make_unique<ChildProcess>(client.program, arguments, child_env);
    };
    for (const auto& client : refused) {
        SCOPED_TRACE(client.name);
        auto gpu = start(client, {"gpu"});
        auto reply = gpu->read_line().value_or("no line");
        if (!client.reaches_the_pipes) {
            EXPECT_EQ(reply, "refused could not open " + platform::pipe_socket_path(platform::kGpuPriorityPipe).string() +
                                 ": Permission denied (os error 13)");
            continue;
        }
        EXPECT_EQ(reply, "N");
        EXPECT_EQ(machine::gpu_priority_class(gpu->pid()), std::nullopt);

        auto input = start(client, {"input"});
        ASSERT_EQ(input->read_line(), "connected");
        input->write_line("wait-closed");
        EXPECT_EQ(input->read_line(), "closed") << "the service hangs up on a refused client";

        auto screen = start(client, {"screen", "0", "0", "640", "480", "320", "240"});
        EXPECT_EQ(screen->read_line(), "closed");
    }

    auto x_client = test_support::XTestClient::open(xvfb->display());
    ASSERT_TRUE(x_client);
    ChildProcess input(host_program, {"input"}, env);
    ASSERT_EQ(input.read_line(), "connected");
    input.write_line(type_a_frame());
    EXPECT_EQ(input.read_line(), "sent");
    EXPECT_EQ(x_client->next_key_text(), "a");
    ChildProcess gpu(host_program, {"gpu"}, env);
    EXPECT_EQ(gpu.read_line(), "R");
    EXPECT_EQ(machine::gpu_priority_class(gpu.pid()), platform::kGpuPriorityRealtime);

    machine::set_session_locked(static_cast<std::uint32_t>(::getsid(0)), false);
}

}  // namespace
}  // namespace quillmarsh
