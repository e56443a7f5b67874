#include "pipe_servers.hpp"

#include <chrono>
#include <thread>

#include "console_user.hpp"

namespace quillmarsh::priority {

PipeEndpoint open_pipe(std::string_view pipe_name) {
    // Opened to the console user's group only; admission still checks each client's own user.
    auto server = platform::PipeServer::create(pipe_name, console_group());
    if (!server) return {pipe_name, std::nullopt};
    return {pipe_name, std::move(*server)};
}

void serve_pipe(PipeEndpoint pipe, const PipeHandler& handler) {
    while (!pipe.server) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        pipe = open_pipe(pipe.name);
    }
    for (;;) {
        auto client = pipe.server->accept();
        if (!client) continue;
        std::thread(handler, std::move(*client)).detach();
    }
}

}  // namespace quillmarsh::priority
