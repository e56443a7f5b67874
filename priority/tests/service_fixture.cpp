#include "service_fixture.hpp"

#include <unistd.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "install_location.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::priority::testing {

ServiceMachine::ServiceMachine() {
    // Without a display the helpers record input and copy the virtual screen.
    ::unsetenv("DISPLAY");
    std::filesystem::create_directories(install_folder());
}

ServiceMachine::~ServiceMachine() {
    // Unlocked sessions end the helpers that outlive the service.
    lock(false);
}

void ServiceMachine::write_hosts(const std::string& text) const {
    (void)write_private_file(install_folder() / "hosts.txt", text);
}

bool ServiceMachine::start_service() const {
    auto manager = platform::ServiceManager::open(true);
    if (!manager) return false;
    platform::ServiceConfig config;
    config.binary_path = "\"" + kPriorityProgram.string() + "\"";
    auto service = manager->create_service(kServiceName, config);
    if (!service || !service->start()) return false;
    // The pipes' files come when they are bound; the service reports running once they listen.
    return eventually([&] {
        for (auto pipe : {platform::kGpuPriorityPipe, platform::kSecureInputPipe, platform::kSecureScreenPipe}) {
            if (!std::filesystem::exists(platform::pipe_socket_path(pipe))) return false;
        }
        auto status = service->query_status();
        return status && status->current_state == platform::ServiceState::Running;
    });
}

pid_t ServiceMachine::service_pid() const { return platform::simulated_machine::service_process_id(kServiceName); }

namespace {

// A /proc file's text; none when its process ended while it was read.
std::optional<std::string> proc_text(const std::filesystem::path& path) {
    try {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), {});
    } catch (const std::ios_base::failure&) {
        return std::nullopt;
    }
}

}  // namespace

std::vector<pid_t> ServiceMachine::helpers(const std::string& mode) const {
    std::vector<pid_t> found;
    const pid_t parent = service_pid();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto text = proc_text(entry.path() / "stat");
        if (!text) continue;
        auto close = text->rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text->substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        fields >> state >> ppid;
        if (ppid != parent || state == "Z") continue;
        const auto cmdline = proc_text(entry.path() / "cmdline");
        if (!cmdline) continue;
        std::istringstream arguments(*cmdline);
        std::string program, first;
        std::getline(arguments, program, '\0');
        std::getline(arguments, first, '\0');
        if (first == mode) found.push_back(std::stoi(name));
    }
    return found;
}

void ServiceMachine::lock(bool locked) const { lock_session(static_cast<std::uint32_t>(::getsid(0)), locked); }

void ServiceMachine::lock_session(std::uint32_t session, bool locked) const {
    platform::simulated_machine::set_session_locked(session, locked);
}

void ServiceMachine::show_sign_in_screen() const {
    platform::simulated_machine::set_input_desktop("Winlogon");
    platform::simulated_machine::set_foreground_image("/windows/system32/logonui.exe");
}

std::unique_ptr<test_support::ChildProcess> ServiceMachine::host(const std::vector<std::string>& arguments,
                                                                 const std::filesystem::path& program) const {
    return std::make_unique<test_support::ChildProcess>(program, arguments, machine_.environment());
}

}  // namespace quillmarsh::priority::testing
