#include "win/crash/crash_reports.hpp"

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

#include "win/crash/fatal_signals.hpp"

namespace quillmarsh::viewer::win::crash {
namespace {

ExceptionInfo access_violation(std::uintptr_t kind, std::uintptr_t address) {
    ExceptionInfo info;
    info.code = kAccessViolation;
    info.address = 0x10;  // no module holds it
    info.parameter_count = 2;
    info.parameters = {kind, address};
    return info;
}

std::string report_of(const ExceptionInfo& info, ReportKind kind) {
    char buffer[4096];
    FixedText out(buffer);
    if (!format_exception_report(info, kind, "main", out)) return "none";
    return std::string(out.view());
}

TEST(ExceptionReport, FirstLinesFromSyntheticRecords) {
    ExceptionInfo overflow;
    overflow.code = kStackOverflow;
    overflow.address = 0x20;
    overflow.has_context = true;
    const std::uintptr_t frames[] = {0x30, 0x40};
    overflow.frames = frames;
    ExceptionInfo unknown;
    unknown.code = 0xC0000095;
    ExceptionInfo no_record;
    no_record.has_record = false;
    ExceptionInfo few_parameters = access_violation(1, 0x5);
    few_parameters.parameter_count = 1;
    struct Row {
        ExceptionInfo info;
        ReportKind kind;
        std::string_view expected;
    };
    const Row rows[] = {
        {access_violation(0, 0), ReportKind::FirstChance,
         "First-chance exception 0xC0000005 (access violation) at 0x10 on thread 'main' (reading 0x0)"},
        {access_violation(1, 0xdead), ReportKind::Unhandled,
         "Unhandled exception 0xC0000005 (access violation) at 0x10 on thread 'main' (writing 0xdead)"},
        {access_violation(8, 0x10), ReportKind::Unhandled,
         "Unhandled exception 0xC0000005 (access violation) at 0x10 on thread 'main' (executing 0x10)"},
        {access_violation(3, 0x1), ReportKind::Unhandled,
         "Unhandled exception 0xC0000005 (access violation) at 0x10 on thread 'main' (accessing 0x1)"},
        {few_parameters, ReportKind::Unhandled, "Unhandled exception 0xC0000005 (access violation) at 0x10 on thread 'main'"},
        {overflow, ReportKind::Unhandled, "Unhandled exception 0xC00000FD (stack overflow) at 0x20 on thread 'main'"},
        {unknown, ReportKind::Unhandled, "none"},
        {no_record, ReportKind::FirstChance, "none"},
    };
    for (const Row& row : rows) EXPECT_EQ(report_of(row.info, row.kind), row.expected);
}

TEST(ExceptionReport, StackFramesFromTheFaultingOneOn) {
    ExceptionInfo info = access_violation(0, 0);
    info.has_context = true;
    std::vector<std::uintptr_t> frames(60, 0x100);
    frames[0] = reinterpret_cast<std::uintptr_t>(&report_of);
    info.frames = frames;
    const std::string report = report_of(info, ReportKind::Unhandled);
    const std::string expected_head = "\nstack (module+offset, faulting frame first):\n  viewer_tests+0x";
    EXPECT_NE(report.find(expected_head), std::string::npos) << report;
    std::size_t lines = 0;
    for (char c : report) lines += c == '\n';
    EXPECT_EQ(lines, 1 + kMaxFrames);  // the 48-frame limit
    frames[2] = 0;  // the walk stops at an instruction pointer of 0
    const std::string short_walk = report_of(info, ReportKind::Unhandled);
    EXPECT_EQ(std::count(short_walk.begin(), short_walk.end(), '\n'), 3);
}

TEST(CrashReports, AtMostFourFirstChanceReports) {
    CrashReports reports;
    bool in_report = false;
    int written = 0;
    for (int i = 0; i < 5; ++i) {
        char buffer[1024];
        FixedText report(buffer);
        if (reports.first_chance(access_violation(0, 0), "main", in_report, report)) ++written;
        EXPECT_FALSE(in_report);
    }
    EXPECT_EQ(written, 4);
}

TEST(CrashReports, StackOverflowHasNoFirstChanceAndAnUnhandledLineWithoutStack) {
    CrashReports reports;
    ExceptionInfo overflow;
    overflow.code = kStackOverflow;
    overflow.has_context = true;
    const std::uintptr_t frames[] = {0x30};
    overflow.frames = frames;
    bool in_report = false;
    char a[1024], b[1024];
    FixedText report(a), box(b);
    EXPECT_FALSE(reports.first_chance(overflow, "main", in_report, report));
    ASSERT_TRUE(reports.unhandled(overflow, "render", in_report, false, "No log file could be written.", report, box));
    EXPECT_EQ(report.view(), "Unhandled exception 0xC00000FD (stack overflow) at 0x0 on thread 'render'");
    EXPECT_EQ(box.view(), "Quillmarsh could not start (error 0xC00000FD in 0x0).\n\nNo log file could be written.");
}

TEST(CrashReports, ShortFormOnceAndOnlyOnce) {
    CrashReports reports;
    ExceptionInfo unknown;
    unknown.code = 0xE06D7363;
    unknown.address = reinterpret_cast<std::uintptr_t>(&report_of);
    bool in_report = false;
    char a[1024], b[1024];
    FixedText report(a), box(b);
    ASSERT_TRUE(reports.unhandled(unknown, "main", in_report, true, "Details are in /l/client.log", report, box));
    EXPECT_TRUE(report.view().starts_with("Unhandled exception 0xE06D7363 at viewer_tests+0x")) << report.view();
    EXPECT_EQ(box.view(), "Quillmarsh stopped unexpectedly (error 0xE06D7363 in viewer_tests).\n\nDetails are in /l/client.log");
    EXPECT_TRUE(in_report);
    bool other_thread = false;
    report.clear();
    box.clear();
    EXPECT_FALSE(reports.unhandled(unknown, "main", other_thread, true, "", report, box));
    EXPECT_EQ(box.view(), "");
}

TEST(FatalSignals, SignalsBecomeExceptions) {
    const StackRange stack{0x7000'0000, 0x7080'0000};
    struct Row {
        int signal;
        int code;
        std::uintptr_t address;
        std::uint64_t error_bits;
        std::uint32_t expected_code;
        std::uintptr_t expected_kind;
    };
    const Row rows[] = {
        {SIGSEGV, SEGV_MAPERR, 0x0, 0x4, kAccessViolation, 0},
        {SIGSEGV, SEGV_ACCERR, 0x1000, 0x6, kAccessViolation, 1},
        {SIGSEGV, SEGV_ACCERR, 0x1000, 0x15, kAccessViolation, 8},
        {SIGSEGV, SEGV_MAPERR, 0x7000'0000 - 8, 0x6, kStackOverflow, 0},
        {SIGSEGV, SEGV_MAPERR, 0x7000'0000 - 0x20000, 0x6, kAccessViolation, 1},
        {SIGBUS, BUS_ADRERR, 0x5000, 0, kInPageError, 0},
        {SIGILL, ILL_ILLOPN, 0, 0, kIllegalInstruction, 0},
        {SIGFPE, FPE_INTDIV, 0, 0, kIntegerDivideByZero, 0},
        {SIGFPE, FPE_FLTDIV, 0, 0, 0xC0000095, 0},
    };
    for (const Row& row : rows) {
        const ExceptionInfo info = exception_from_signal(row.signal, row.code, row.address, 0x1234, row.error_bits, stack);
        EXPECT_EQ(info.code, row.expected_code) << row.signal << " " << row.address;
        EXPECT_EQ(info.address, 0x1234u);
        if (info.code == kAccessViolation) {
            EXPECT_EQ(info.parameters[0], row.expected_kind);
            EXPECT_EQ(info.parameters[1], row.address);
        }
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::win::crash
