#include "pipe_servers.hpp"

#include <chrono>
#include <thread>

#include "console_user.hpp"
#include "quillmarsh/platform/service_control.hpp"

namespace quillmarsh::priority {
namespace {

void serve_forever(std::string_view pipe_name, const PipeHandler& handler) {
    // Opened to the console user's group only; admission still checks each client's own user.
    auto server = platform::PipeServer::create(pipe_name, console_group());
    while (!server) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        server = platform::PipeServer::create(pipe_name, console_group());
    }
    for (;;) {
        auto client = server->accept();
        if (!client) continue;
        std::thread(handler, std::move(*client)).detach();
    }
}

}  // namespace

void secure_pipe_server(std::string_view pipe_name, std::string_view descriptor, const PipeHandler& handler) {
    if (!platform::convert_security_descriptor(descriptor)) return;
    serve_forever(pipe_name, handler);
}

void gpu_priority_pipe_server(const PipeHandler& handler) { serve_forever(platform::kGpuPriorityPipe, handler); }

}  // namespace quillmarsh::priority
