#pragma once

// The three pipes' servers: one listening socket per pipe, one detached thread per client.

#include <functional>
#include <optional>
#include <string_view>

#include "quillmarsh/platform/named_pipes.hpp"

namespace quillmarsh::priority {

using PipeHandler = std::function<void(platform::PipeConnection)>;

// A pipe's name and its server: none yet while another process holds the name.
struct PipeEndpoint {
    std::string_view name;
    std::optional<platform::PipeServer> server;
};

// Takes the pipe's name for the console user's group, if it is free.
PipeEndpoint open_pipe(std::string_view pipe_name);

// Runs forever: takes a name that was held once it is free (a try every second), then hands every client
// to `handler` on a thread of its own.
[[noreturn]] void serve_pipe(PipeEndpoint pipe, const PipeHandler& handler);

}  // namespace quillmarsh::priority
