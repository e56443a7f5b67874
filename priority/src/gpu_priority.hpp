#pragma once

#include "quillmarsh/platform/named_pipes.hpp"

namespace quillmarsh::priority {

// Raises a listed client to the realtime GPU class while it keeps the pipe open, answering "R";
// any other client gets "N" and the pipe closes.
void serve_gpu_priority(platform::PipeConnection connection);

}  // namespace quillmarsh::priority
