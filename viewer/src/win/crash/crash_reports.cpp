#include "win/crash/crash_reports.hpp"

#include <utility>

namespace quillmarsh::viewer::win::crash {
namespace {

constexpr int kMaxFirstChance = 4;

}  // namespace

bool CrashReports::first_chance(const ExceptionInfo& info, std::string_view thread, bool& in_report, FixedText& report) {
    if (info.code == kStackOverflow || in_report) return false;
    in_report = true;
    bool written = false;
    if (first_chance_count_.load() < kMaxFirstChance && format_exception_report(info, ReportKind::FirstChance, thread, report)) {
        first_chance_count_.fetch_add(1);
        written = true;
    }
    in_report = false;
    return written;
}

bool CrashReports::unhandled(const ExceptionInfo& info, std::string_view thread, bool& in_report, bool first_frame,
                             std::string_view notice, FixedText& report, FixedText& box) {
    if (std::exchange(in_report, true) || unhandled_reported_.exchange(true)) return false;
    const std::uint32_t code = info.has_record ? info.code : 0;
    if (!format_exception_report(info, ReportKind::Unhandled, thread, report)) {
        report.add("Unhandled exception ").hex(code, true, 8).add(" at ");
        module_offset_of(info.address, report);
    }
    char where_buffer[512];
    FixedText where(where_buffer);
    module_offset_of(info.address, where);
    std::string_view module = where.view();
    module = module.substr(0, module.find('+'));
    box.add(first_frame ? "Quillmarsh stopped unexpectedly" : "Quillmarsh could not start");
    box.add(" (error ").hex(code, true, 8).add(" in ").add(module).add(").\n\n").add(notice);
    return true;
}

}  // namespace quillmarsh::viewer::win::crash
