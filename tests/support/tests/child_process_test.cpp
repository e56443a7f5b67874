// A child's standard error reaches the test's output only when someone must read it.
#include "quillmarsh/test_support/child_process.hpp"

#include <gtest/gtest.h>

namespace quillmarsh::test_support {
namespace {

TEST(ChildProcess, ShowsASanitizerReportOfAPassingTestAndNothingElse) {
    struct Case {
        const char* error_output;
        const char* shown;  // empty: nothing shown
    };
    const Case cases[] = {
        {"starting\n==7==ERROR: AddressSanitizer: heap-use-after-free\n  #0 main\n",
         "==7==ERROR: AddressSanitizer: heap-use-after-free\n  #0 main\n"},
        {"a.cpp:3:5: runtime error: signed integer overflow\n", "a.cpp:3:5: runtime error: signed integer overflow\n"},
        {"==9==ERROR: LeakSanitizer: detected memory leaks\n", "==9==ERROR: LeakSanitizer: detected memory leaks\n"},
        {"warning: no sound device\n", ""},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        {
            ChildProcess child("/bin/sh", {"-c", "printf '%s' \"$0\" >&2", c.error_output});
            EXPECT_EQ(child.wait(), 0);
            EXPECT_EQ(child.error_output(), c.error_output);
        }
        const std::string shown = ::testing::internal::GetCapturedStderr();
        if (std::string(c.shown).empty()) {
            EXPECT_EQ(shown, "") << c.error_output;
        } else {
            EXPECT_NE(shown.find(std::string("---\n") + c.shown), std::string::npos) << shown;
            EXPECT_EQ(shown.find("starting"), std::string::npos) << shown;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::test_support
