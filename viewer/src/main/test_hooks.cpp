#include "main/test_hooks.hpp"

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

}  // namespace
#endif

void run_test_crash_hook() {
#ifdef QUILLMARSH_TEST_HOOKS
    const char* crash = std::getenv("QUILLMARSH_TEST_CRASH");
    if (crash == nullptr) return;
    const std::string_view what(crash);
    if (what == "segv") {
        read_address_zero();
    } else if (what == "panic") {
        runtime::panic("test panic");
    } else if (what == "worker-panic") {
        runtime::spawn_named_thread("worker", [] { runtime::panic("test panic on a worker"); }).join();
    } else if (what == "worker-overflow") {
        runtime::spawn_named_thread("worker", [] { (void)descend(0); }).join();
    }
#endif
}

}  // namespace quillmarsh::viewer::main
