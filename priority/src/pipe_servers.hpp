#pragma once

// The accept loops of the three pipes: one listening socket per pipe, one detached thread per client.

#include <functional>
#include <string_view>

#include "quillmarsh/platform/named_pipes.hpp"

namespace quillmarsh::priority {

using PipeHandler = std::function<void(platform::PipeConnection)>;

// Runs forever: takes the pipe's name (retrying every second while another process holds it) and
// hands every client to `handler` on a thread of its own. Returns at once when `descriptor` is not
// a security descriptor.
void secure_pipe_server(std::string_view pipe_name, std::string_view descriptor, const PipeHandler& handler);

// The same loop for the gpu-priority pipe, which has the default security.
void gpu_priority_pipe_server(const PipeHandler& handler);

}  // namespace quillmarsh::priority
