#pragma once

namespace quillmarsh::host::api {

// Ends the process at once after flushing what was printed; running tasks are not awaited. For the
// commands whose exit code is part of their result (`pair --json`, `link begin --json`, `link finish`).
[[noreturn]] void end_process(int exit_code);

}  // namespace quillmarsh::host::api
