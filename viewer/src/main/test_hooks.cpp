#include "main/test_hooks.hpp"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillmarsh/runtime/panic.hpp"
#include "quillmarsh/runtime/thread.hpp"

namespace quillmarsh::viewer::main {

#ifdef QUILLMARSH_TEST_HOOKS
namespace {

// A read of address 0 that reaches the processor, past the sanitizers' own checks.
__attribute__((no_sanitize("address", "undefined"), noinline)) void read_address_zero() {
    volatile std::uintptr_t address = 0;
    [[maybe_unused]] volatile int value = *reinterpret_cast<volatile int*>(address);
}

volatile bool g_stop_descending = false;

// Calls itself until the thread's stack runs into its guard.
__attribute__((no_sanitize("address", "undefined"), noinline)) int descend(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (g_stop_descending) return frame[0];
    return descend(depth + 1) + frame[0];
}

void panic_on_a_worker() {
    runtime::spawn_named_thread("worker", [] { runtime::panic("test panic on a worker"); }).join();
}

std::string_view crash_kind() {
    const char* crash = std::getenv("QUILLMARSH_TEST_CRASH");
    return crash == nullptr ? std::string_view() : std::string_view(crash);
}

}  // namespace
#endif

void run_test_crash_hook() {
#ifdef QUILLMARSH_TEST_HOOKS
    const std::string_view what = crash_kind();
    if (what == "segv") {
        read_address_zero();
    } else if (what == "panic") {
        runtime::panic("test panic");
    } else if (what == "worker-panic") {
        panic_on_a_worker();
    } else if (what == "worker-overflow") {
        runtime::spawn_named_thread("worker", [] { (void)descend(0); }).join();
    }
#endif
}

void run_thread_crash_hook([[maybe_unused]] CrashMoment moment) {
#ifdef QUILLMARSH_TEST_HOOKS
    static std::atomic<bool> done{false};
    const std::string_view what = crash_kind();
    if (moment == CrashMoment::HevcProbe && what == "probe-overflow" && !done.exchange(true)) {
        (void)descend(0);
    } else if (moment == CrashMoment::FirstPicture && what == "first-picture-worker-panic" && !done.exchange(true)) {
        panic_on_a_worker();
    }
#endif
}

}  // namespace quillmarsh::viewer::main
