#include "quillmarsh/platform/thread_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quillmarsh::platform {

bool raise_current_thread_priority() {
    // Two steps above normal, as the highest regular thread priority is.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, -2) == 0;
}

}  // namespace quillmarsh::platform
