#include "win/crash/panic_report.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::viewer::win::crash {
namespace {

TEST(PanicReport, WhereEachPanicShows) {
    const runtime::PanicInfo panic{"bad link quillmarsh://connect?device=1&ticket=2", "viewer/src/x.cpp:7"};
    struct Row {
        std::string thread;
        bool first_frame;
        bool notifier;
        std::string notice;
        std::string box;
    };
    const std::string masked = "bad link quillmarsh://connect?<2 values redacted: device,ticket>";
    const Row rows[] = {
        {"main", false, true, "", "Quillmarsh could not start: " + masked + "\n\nN"},
        {"main", true, true, "", "Quillmarsh stopped: " + masked + "\n\nN"},
        {"video", false, true, "Internal error: " + masked + ". N", "Quillmarsh could not start: " + masked + "\n\nN"},
        {"video", true, true, "Internal error: " + masked + ". N", ""},
        {"unnamed", true, false, "", ""},
        {"unnamed", false, false, "", "Quillmarsh could not start: " + masked + "\n\nN"},
    };
    for (const Row& row : rows) {
        const PanicOutput out = panic_output(panic, {row.thread, "  0: f\n  1: quillmarsh://x?key=1\n", row.first_frame, "N"}, row.notifier);
        const std::string header = "PANIC on thread '" + row.thread + "' at viewer/src/x.cpp:7: " + masked;
        EXPECT_EQ(out.log_line, header + "\nbacktrace:\n  0: f\n  1: quillmarsh://x?<1 values redacted: key>\n");
        EXPECT_EQ(out.stderr_line, header + "\n");
        EXPECT_EQ(out.window_notice, row.notice) << row.thread << row.first_frame;
        EXPECT_EQ(out.box, row.box) << row.thread << row.first_frame;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::win::crash
