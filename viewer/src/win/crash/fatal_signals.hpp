#pragma once

// Fatal signals reported as the exceptions the reports know: a handler on an alternate stack
// writes the first-chance and the unhandled report into the log and shows the box (on standard
// error without a display), then lets the signal's default action end the process.

#include <cstdint>

#include "win/crash/exception_report.hpp"

namespace quillmarsh::viewer::win::crash {

// The faulting thread's stack, to tell an overflow into its guard page from other faults.
struct StackRange {
    std::uintptr_t low = 0;
    std::uintptr_t high = 0;
};

// The exception a signal stands for. `page_fault_error` holds the x86-64 page-fault error bits
// (2: a write, 16: an instruction fetch).
ExceptionInfo exception_from_signal(int signal, int code, std::uintptr_t fault_address, std::uintptr_t instruction,
                                    std::uint64_t page_fault_error, const StackRange& stack);

// Installs the handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE (called first thing at start), with an
// alternate stack for the main thread and every named thread started after.
void install_fatal_signal_handlers();

}  // namespace quillmarsh::viewer::win::crash
