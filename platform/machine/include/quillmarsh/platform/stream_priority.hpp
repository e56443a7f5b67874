#pragma once

// The process-wide scheduling a stream raises: the process priority class (GetPriorityClass,
// SetPriorityClass), the compositor's multimedia scheduling (DwmEnableMMCSS), the process's own GPU
// scheduling class (D3DKMTGet/SetProcessSchedulingPriorityClass) and the 1 ms timer
// (timeBeginPeriod, timeEndPeriod). The priority class is applied with setpriority where the system
// permits it and recorded either way; the compositor and the timer exist only as records here, and
// the GPU class lives in the simulated machine.

#include <cstdint>
#include <optional>

namespace quillmarsh::platform {

inline constexpr std::uint32_t kNormalPriorityClass = 0x20;
inline constexpr std::uint32_t kHighPriorityClass = 0x80;
inline constexpr std::uint32_t kStatusSuccess = 0;
inline constexpr std::uint32_t kStatusAccessDenied = 0xC0000022;

// 0 when the class cannot be read.
std::uint32_t process_priority_class();
bool set_process_priority_class(std::uint32_t priority_class);

bool enable_mmcss(bool enable);
bool mmcss_enabled();

// NTSTATUS results; the class is written only on success.
std::uint32_t own_gpu_priority_class(int& priority_class);
std::uint32_t set_own_gpu_priority_class(int priority_class);

// TIMERR_NOERROR (0), or TIMERR_NOCANDO (97) for a period other than 1..1000 ms.
std::uint32_t time_begin_period(std::uint32_t period_ms);
std::uint32_t time_end_period(std::uint32_t period_ms);
// How many 1 ms requests are open in this process.
std::uint32_t open_timer_periods();

}  // namespace quillmarsh::platform
