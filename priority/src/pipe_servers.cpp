#include "pipe_servers.hpp"

#include <chrono>
#include <thread>

#include "quillmarsh/platform/service_control.hpp"

namespace quillmarsh::priority {
namespace {

void serve_forever(std::string_view pipe_name, const PipeHandler& handler) {
    auto server = platform::PipeServer::create(pipe_name);
    while (!server) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        server = platform::PipeServer::create(pipe_name);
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
