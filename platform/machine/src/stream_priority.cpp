#include "quillmarsh/platform/stream_priority.hpp"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "quillmarsh/platform/simulated_machine.hpp"

namespace quillmarsh::platform {
namespace {

constexpr std::uint32_t kTimerNoCanDo = 97;

std::mutex state_mutex;
std::uint32_t recorded_class = kNormalPriorityClass;
bool mmcss = false;
std::uint32_t timer_periods = 0;

// The high class as the nice value it stands for here.
int nice_of(std::uint32_t priority_class) { return priority_class == kHighPriorityClass ? -10 : 0; }

}  // namespace

std::uint32_t process_priority_class() {
    std::lock_guard lock(state_mutex);
    return recorded_class;
}

bool set_process_priority_class(std::uint32_t priority_class) {
    if (priority_class != kNormalPriorityClass && priority_class != kHighPriorityClass) return false;
    // Refused for want of privilege, the class is only recorded: the stream runs on at its nice value.
    if (::setpriority(PRIO_PROCESS, 0, nice_of(priority_class)) != 0 && errno != EACCES && errno != EPERM) return false;
    std::lock_guard lock(state_mutex);
    recorded_class = priority_class;
    return true;
}

bool enable_mmcss(bool enable) {
    std::lock_guard lock(state_mutex);
    mmcss = enable;
    return true;
}

bool mmcss_enabled() {
    std::lock_guard lock(state_mutex);
    return mmcss;
}

std::uint32_t own_gpu_priority_class(int& priority_class) {
    const auto found = simulated_machine::gpu_priority_class(::getpid());
    priority_class = found.value_or(kGpuPriorityNormal);
    return kStatusSuccess;
}

std::uint32_t set_own_gpu_priority_class(int priority_class) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
    if (pidfd < 0) return kStatusAccessDenied;
    const bool set = set_gpu_priority_class(pidfd, priority_class).has_value();
    ::close(pidfd);
    return set ? kStatusSuccess : kStatusAccessDenied;
}

std::uint32_t time_begin_period(std::uint32_t period_ms) {
    if (period_ms < 1 || period_ms > 1000) return kTimerNoCanDo;
    std::lock_guard lock(state_mutex);
    ++timer_periods;
    return 0;
}

std::uint32_t time_end_period(std::uint32_t period_ms) {
    std::lock_guard lock(state_mutex);
    if (period_ms < 1 || period_ms > 1000 || timer_periods == 0) return kTimerNoCanDo;
    --timer_periods;
    return 0;
}

std::uint32_t open_timer_periods() {
    std::lock_guard lock(state_mutex);
    return timer_periods;
}

}  // namespace quillmarsh::platform
