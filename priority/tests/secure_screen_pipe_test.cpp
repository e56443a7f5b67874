// The running service's secure-screen pipe and its helpers.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include "pipe_test_helpers.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/service_control.hpp"
#include "quillmarsh/platform/simulated_machine.hpp"
#include "service_fixture.hpp"

namespace quillmarsh::priority::testing {
namespace {

namespace machine = platform::simulated_machine;

class SecureScreen : public ServicePipes {
protected:
    void SetUp() override {
        ServicePipes::SetUp();
        service_.lock(true);
        service_.show_sign_in_screen();
        paint(0x20, 0x40, 0x60);
    }
    // The whole virtual screen (64 x 48) in one colour.
    static void paint(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        platform::ScreenPicture screen{64, 48, {}};
        for (int i = 0; i < 64 * 48; ++i) screen.pixels.insert(screen.pixels.end(), {blue, green, red, 0});
        machine::set_virtual_screen(screen);
    }
};

TEST_F(SecureScreen, AStaticScreenGivesOnePictureThenKeepAlives) {
    auto host = service_.host({"screen", "0", "0", "64", "48", "32", "24"});
    EXPECT_EQ(host->read_line(), "picture 32 24 204060");
    EXPECT_EQ(host->read_line(), "keepalive 32 24");
    EXPECT_EQ(host->read_line(), "keepalive 32 24");
    paint(0xFF, 0, 0);
    auto line = host->read_line();
    while (line == "keepalive 32 24") line = host->read_line();
    EXPECT_EQ(line, "picture 32 24 ff0000");
}

TEST_F(SecureScreen, UnlockingEndsTheHelper) {
    auto host = service_.host({"screen", "-16", "0", "64", "48", "64", "48"});
    // Partly off the screen: no picture, keep-alives only.
    EXPECT_EQ(host->read_line(), "keepalive 64 48");
    service_.lock(false);
    auto line = host->read_line();
    while (line == "keepalive 64 48") line = host->read_line();
    EXPECT_EQ(line, "closed");
}

TEST_F(SecureScreen, ASecondRequestEndsTheFirstHelper) {
    auto first = service_.host({"screen", "0", "0", "64", "48", "64", "48"});
    EXPECT_EQ(first->read_line(), "picture 64 48 204060");
    auto second = service_.host({"screen", "0", "0", "64", "48", "64", "48"});
    EXPECT_EQ(second->read_line(), "picture 64 48 204060");
    auto line = first->read_line();
    while (line == "keepalive 64 48") line = first->read_line();
    EXPECT_EQ(line, "closed");
    EXPECT_EQ(service_.helpers("secure-screen-helper").size(), 1u);
}

TEST_F(SecureScreen, AnUnlockedSessionOrABadRequestIsClosedWithoutAByte) {
    auto odd = service_.host({"screen", "0", "0", "64", "48", "33", "24"});
    EXPECT_EQ(odd->read_line(), "closed");
    auto too_wide = service_.host({"screen", "0", "0", "16385", "48", "32", "24"});
    EXPECT_EQ(too_wide->read_line(), "closed");
    service_.lock(false);
    auto unlocked = service_.host({"screen", "0", "0", "64", "48", "32", "24"});
    EXPECT_EQ(unlocked->read_line(), "closed");
    EXPECT_TRUE(service_.helpers("secure-screen-helper").empty());
}

}  // namespace
}  // namespace quillmarsh::priority::testing
