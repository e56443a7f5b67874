#include "win/crash/fatal_signals.hpp"

#include <csignal>
#include <cstring>

#include <execinfo.h>
#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include "logging/crash_timestamp.hpp"
#include "logging/process_log.hpp"
#include "quillmarsh/runtime/thread_start_hook.hpp"
#include "win/crash/crash_reports.hpp"
#include "win/crash/fatal_box_process.hpp"
#include "win/crash/thread_label.hpp"

namespace quillmarsh::viewer::win::crash {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr std::size_t kAltStackBytes = 256 * 1024;
// Faults this far below the lowest stack address are the stack running into its guard.
constexpr std::uintptr_t kGuardReach = 64 * 1024;
constexpr std::uint64_t kWriteBit = 0x2;
constexpr std::uint64_t kFetchBit = 0x10;

CrashReports g_reports;
// Each thread's own stack, to tell an overflow into its guard from other faults.
thread_local StackRange t_stack;
thread_local bool t_in_report = false;

// A thread's alternate signal stack, given back when the thread ends.
struct AlternateStack {
    void* memory = nullptr;
    ~AlternateStack() {
        if (memory == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory, kAltStackBytes);
    }
};
thread_local AlternateStack t_alternate;

bool in_guard(std::uintptr_t address, const StackRange& stack) {
    return stack.low != 0 && address < stack.low + 4096 && address + kGuardReach >= stack.low;
}

void write_report_line(std::string_view text) {
    logging::LogFile* file = logging::process_log_file();
    if (file == nullptr) return;
    while (text.ends_with('\n')) text.remove_suffix(1);
    char stamp[logging::kCrashTimestampLength];
    logging::format_crash_timestamp(logging::unix_milliseconds(), stamp);
    const std::string_view pieces[] = {std::string_view(stamp, sizeof stamp), " ", text, "\n"};
    file->write_from_signal(pieces);
}

// The frames from the faulting instruction on; the handler's own frames are left out.
std::size_t walk_stack(std::uintptr_t instruction, std::uintptr_t* frames, std::size_t capacity) {
    void* raw[kMaxFrames + 16];
    const int count = ::backtrace(raw, static_cast<int>(std::size(raw)));
    int start = 0;
    while (start < count && reinterpret_cast<std::uintptr_t>(raw[start]) != instruction) ++start;
    if (start == count) start = -1;  // not found: every frame the walk saw
    std::size_t n = 0;
    frames[n++] = instruction;
    for (int i = start + 1; i < count && n < capacity; ++i) frames[n++] = reinterpret_cast<std::uintptr_t>(raw[i]);
    return n;
}

void on_fatal_signal(int signal, siginfo_t* info, void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    const auto instruction = static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    const auto error_bits = static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
    ExceptionInfo exception = exception_from_signal(signal, info->si_code, reinterpret_cast<std::uintptr_t>(info->si_addr),
                                                    instruction, error_bits, t_stack);
    std::uintptr_t frames[kMaxFrames];
    if (exception.has_context && exception.code != kStackOverflow) {
        exception.frames = std::span<const std::uintptr_t>(frames, walk_stack(instruction, frames, kMaxFrames));
    }
    char thread_buffer[16];
    const std::string_view thread = current_thread_label(thread_buffer, sizeof thread_buffer);

    char report_buffer[16 * 1024];
    FixedText report(report_buffer);
    if (g_reports.first_chance(exception, thread, t_in_report, report)) write_report_line(report.view());

    char notice_buffer[4200];
    FixedText notice(notice_buffer);
    if (logging::LogFile* file = logging::process_log_file()) {
        notice.add("Details are in ").add(file->path());
    } else {
        notice.add("No log file could be written.");
    }
    report.clear();
    char box_buffer[5000];
    FixedText box(box_buffer);
    if (g_reports.unhandled(exception, thread, t_in_report, logging::first_frame_shown(), notice.view(), report, box)) {
        write_report_line(report.view());
        show_box_process(box.view());
    }
    // The default action ends the process: at once for a signal that was sent, when the faulting
    // instruction runs again for one it caused.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(signal, &plain, nullptr);
    if (info->si_code <= 0) ::raise(signal);
}

StackRange this_thread_stack_range() {
    pthread_attr_t attributes;
    StackRange range;
    if (::pthread_getattr_np(::pthread_self(), &attributes) != 0) return range;
    void* low = nullptr;
    std::size_t size = 0;
    if (::pthread_attr_getstack(&attributes, &low, &size) == 0) {
        range.low = reinterpret_cast<std::uintptr_t>(low);
        range.high = range.low + size;
    }
    ::pthread_attr_destroy(&attributes);
    return range;
}

// The handler runs on an alternate stack, which a thread that overflowed its own needs.
void prepare_thread_for_faults() {
    t_stack = this_thread_stack_range();
    if (t_alternate.memory != nullptr) return;
    void* stack = ::mmap(nullptr, kAltStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (stack == MAP_FAILED) return;
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kAltStackBytes;
    if (::sigaltstack(&alternate, nullptr) == 0) {
        t_alternate.memory = stack;
    } else {
        ::munmap(stack, kAltStackBytes);
    }
}

}  // namespace

ExceptionInfo exception_from_signal(int signal, int code, std::uintptr_t fault_address, std::uintptr_t instruction,
                                    std::uint64_t page_fault_error, const StackRange& stack) {
    ExceptionInfo info;
    info.address = instruction;
    info.has_context = true;
    switch (signal) {
        case SIGSEGV:
            if (in_guard(fault_address, stack)) {
                info.code = kStackOverflow;
                break;
            }
            info.code = kAccessViolation;
            info.parameter_count = 2;
            info.parameters = {(page_fault_error & kFetchBit) ? 8u : (page_fault_error & kWriteBit) ? 1u : 0u, fault_address};
            break;
        case SIGBUS: info.code = kInPageError; break;
        case SIGILL: info.code = kIllegalInstruction; break;
        case SIGFPE:
            // Only integer division has a report; other arithmetic faults get the short form.
            info.code = code == FPE_INTDIV ? kIntegerDivideByZero : 0xC0000095;
            break;
        default: info.has_record = false; break;
    }
    return info;
}

void install_fatal_signal_handlers() {
    remember_main_thread();
    remember_box_display();
    prepare_thread_for_faults();
    // Every thread the program names gets its own, so an overflow there is reported too.
    runtime::set_thread_start_hook(prepare_thread_for_faults);
    void* dummy[1];
    ::backtrace(dummy, 1);  // loads the unwinder now, not inside a handler
    struct sigaction action {};
    action.sa_sigaction = on_fatal_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

}  // namespace quillmarsh::viewer::win::crash
