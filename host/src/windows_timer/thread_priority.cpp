#include "windows_timer/thread_priority.hpp"

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/thread_priority.hpp"

namespace quillmarsh::host::windows_timer {

void raise_thread_priority() {
    static constexpr log::Target kLog{"quillmarsh_host::windows_timer"};
    if (!platform::raise_current_thread_priority()) log::debug(kLog, "could not raise a streaming thread's priority");
}

}  // namespace quillmarsh::host::windows_timer
