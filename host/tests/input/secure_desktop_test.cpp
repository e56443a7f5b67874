#include "input/secure_desktop.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/runtime/clock.hpp"

namespace quillmarsh::host::input {
namespace {

using namespace std::chrono_literals;

// Each case runs on a thread of its own: the answer is kept per thread.
bool ask_on_a_new_thread() {
    bool secure = false;
    std::thread([&] { secure = is_secure_desktop(); }).join();
    return secure;
}

TEST(SecureDesktop, NamesAndFailures) {
    const struct {
        platform::InputDesktop desktop;
        bool secure;
    } cases[] = {
        {{true, "Default"}, false}, {{true, "default"}, false},     {{true, "DEFAULT"}, false},
        {{true, "Winlogon"}, true}, {{false, "Default"}, true},     {{true, std::nullopt}, false},
        {{true, "Defaults"}, true}, {{true, ""}, true},
    };
    for (const auto& c : cases) {
        platform::simulate_input_desktop(c.desktop);
        EXPECT_EQ(ask_on_a_new_thread(), c.secure) << c.desktop.name.value_or("(unreadable)");
    }
    platform::simulate_input_desktop({});
}

TEST(SecureDesktop, AnswerKeptFor100Milliseconds) {
    runtime::VirtualClock clock;
    std::thread([&] {
        platform::simulate_input_desktop({true, "Winlogon"});
        EXPECT_TRUE(is_secure_desktop());
        platform::simulate_input_desktop({});
        clock.advance(50ms);
        EXPECT_TRUE(is_secure_desktop()) << "within 100 ms the first answer stands";
        clock.advance(50ms);
        EXPECT_FALSE(is_secure_desktop());
    }).join();
}

}  // namespace
}  // namespace quillmarsh::host::input
