#include "service.hpp"

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "gpu_priority.hpp"
#include "install_location.hpp"
#include "pipe_servers.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "secure_input.hpp"
#include "secure_screen.hpp"

namespace quillmarsh::priority {
namespace {

constexpr const char* kSecureInputDescriptor = "O:SYD:P(A;;GA;;;SY)(A;;0x120082;;;IU)";
constexpr const char* kSecureScreenDescriptor = "O:SYD:P(A;;GA;;;SY)(A;;0x120083;;;IU)";

platform::ServiceStatusHandle& status_handle() {
    static platform::ServiceStatusHandle handle;
    return handle;
}

platform::ServiceStatus status_of(platform::ServiceState state, std::uint32_t accepted) {
    platform::ServiceStatus status;
    status.service_type = platform::kServiceWin32OwnProcess;
    status.current_state = state;
    status.controls_accepted = accepted;
    return status;
}

std::uint32_t service_control_handler(std::uint32_t control) {
    if (control == platform::kServiceControlStop || control == platform::kServiceControlShutdown) {
        (void)platform::set_service_status(status_handle(), status_of(platform::ServiceState::Stopped, 0));
        ::_exit(0);
    }
    return 0;
}

void service_main() {
    auto handle = platform::register_service_ctrl_handler(kServiceName, service_control_handler);
    if (!handle) return;
    status_handle() = *handle;
    // Running once every pipe whose name is free listens: a host started with the service must find them.
    // A pipe with a descriptor the system cannot read is not served at all.
    std::optional<PipeEndpoint> input, screen;
    if (platform::convert_security_descriptor(kSecureInputDescriptor)) input = open_pipe(platform::kSecureInputPipe);
    if (platform::convert_security_descriptor(kSecureScreenDescriptor)) screen = open_pipe(platform::kSecureScreenPipe);
    PipeEndpoint gpu = open_pipe(platform::kGpuPriorityPipe);
    (void)platform::set_service_status(
        status_handle(), status_of(platform::ServiceState::Running,
                                   platform::kServiceAcceptStop | platform::kServiceAcceptShutdown));
    const auto serve_on_a_thread = [](PipeEndpoint pipe, PipeHandler handler) {
        std::thread([pipe = std::move(pipe), handler = std::move(handler)]() mutable {
            serve_pipe(std::move(pipe), handler);
        }).detach();
    };
    if (input) serve_on_a_thread(std::move(*input), serve_secure_input);
    if (screen) serve_on_a_thread(std::move(*screen), serve_secure_screen);
    serve_pipe(std::move(gpu), serve_gpu_priority);
}

}  // namespace

int run_service() {
    // Helpers are never waited for; the kernel reaps them.
    ::signal(SIGCHLD, SIG_IGN);
    (void)platform::start_service_ctrl_dispatcher(kServiceName, service_main);
    return 0;
}

}  // namespace quillmarsh::priority
