#pragma once

// What each fatal exception leaves: at most four first-chance reports per process, and one
// unhandled report with the user's box text for the first exception nobody handles.

#include <atomic>
#include <string_view>

#include "win/crash/exception_report.hpp"

namespace quillmarsh::viewer::win::crash {

class CrashReports {
public:
    // The first-chance report to write, if any. `in_report` is the thread's flag that keeps a
    // fault inside the reporting code from reporting again.
    bool first_chance(const ExceptionInfo& info, std::string_view thread, bool& in_report, FixedText& report);
    // The unhandled report and "{title} (error {code} in {module}).\n\n{notice}"; false when this
    // thread is already reporting or the process has reported one. `in_report` stays set.
    bool unhandled(const ExceptionInfo& info, std::string_view thread, bool& in_report, bool first_frame,
                   std::string_view notice, FixedText& report, FixedText& box);

private:
    std::atomic<int> first_chance_count_{0};
    std::atomic<bool> unhandled_reported_{false};
};

}  // namespace quillmarsh::viewer::win::crash
