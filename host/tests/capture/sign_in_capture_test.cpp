#include "capture/sign_in_capture.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "capture/fake_secure_screen.hpp"
#include "capture/sign_in_request.hpp"
#include "ports/displays.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "display/simulated_machine.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::capture {
namespace {

using testing::FakeSecureScreen;
using testing::frame_bytes;
using testing::ScreenFrame;
using quillmarsh::testing::eventually;

class SignInCapture : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir pipes;
    host::testing::ScopedEnv pipe_dir{"QUILLMARSH_PIPE_DIR", pipes.path().string()};
    host::testing::ScopedEnv system_uid{"QUILLMARSH_SYSTEM_UID", std::to_string(::getuid())};
    display::testing::ScopedMachine machine{{{"\\\\.\\DISPLAY1", 0, 0, 1280, 720, true}}};
    CaptureOptions options{.display = 0, .frame_rate = 30, .max_height = 360, .gpu_pictures = false};
    log::Capture logs;

    void SetUp() override { (void)ports::sign_in_capture_ended().exchange(false); }
};

void send(const platform::PipeConnection& pipe, const ScreenFrame& frame) { (void)pipe.write_all(frame_bytes(frame)); }

TEST_F(SignInCapture, KeepAliveFirstThenPictureThenCloseMeansTheScreenWentAway) {
    std::promise<void> go_on;
    auto resumed = go_on.get_future();
    FakeSecureScreen screen([&](const platform::PipeConnection& pipe, const std::vector<std::uint8_t>&) {
        send(pipe, {0, 640, 360});
        resumed.wait();
        send(pipe, {1, 640, 360, 0x42});
    });
    auto source = start_sign_in_capture(options);
    ASSERT_TRUE(source) << source.error().chain_text();
    auto receiver = (*source)->subscribe();
    EXPECT_FALSE(receiver.take().has_value()) << "a keep-alive carries no picture";
    EXPECT_EQ((*source)->picture_size(), (PictureSize{640, 360}));
    EXPECT_EQ((*source)->source_size(), (PictureSize{1280, 720}));
    EXPECT_FALSE((*source)->gpu_device());
    go_on.set_value();
    const auto request = screen.request();
    const SignInRequest expected{0, 0, 1280, 720, 640, 360};
    const auto want = encode_sign_in_request(expected);
    EXPECT_EQ(request, std::vector<std::uint8_t>(want.begin(), want.end()));
    ASSERT_TRUE(eventually([&] { return (*source)->has_stopped(); }));
    EXPECT_TRUE((*source)->left_sign_in_screen());
    auto picture = receiver.take();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->sequence, 1u);
    EXPECT_EQ((*std::get<CpuPixels>(picture->data))[0], 0x42);
    EXPECT_TRUE(receiver.closed());
    EXPECT_TRUE(ports::sign_in_capture_ended().exchange(false));
    EXPECT_FALSE(ports::sign_in_capture_ended().exchange(false)) << "the mark is raised once";
    EXPECT_TRUE(logs.contains("showing the sign-in screen through the priority service: 1280x720 at (0, 0), streamed at 640x360"));
    EXPECT_TRUE(logs.contains("the sign-in screen's pictures ended (1 pictures)"));
}

TEST_F(SignInCapture, WrongSizeEndsTheReader) {
    FakeSecureScreen screen([&](const platform::PipeConnection& pipe, const std::vector<std::uint8_t>&) {
        send(pipe, {1, 640, 360, 1});
        send(pipe, {0, 640, 362});
    });
    auto source = start_sign_in_capture(options);
    ASSERT_TRUE(source);
    ASSERT_TRUE(eventually([&] { return (*source)->has_stopped(); }));
    EXPECT_FALSE((*source)->left_sign_in_screen());
    EXPECT_TRUE(logs.contains("the sign-in screen's helper sent an unexpected answer"));
    EXPECT_FALSE(ports::sign_in_capture_ended().exchange(false));
}

TEST_F(SignInCapture, DroppingTheSourceEndsTheReaderQuietly) {
    FakeSecureScreen screen([&](const platform::PipeConnection& pipe, const std::vector<std::uint8_t>&) {
        send(pipe, {1, 640, 360, 7});
        while (pipe.write_all(frame_bytes({0, 640, 360}))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    {
        auto source = start_sign_in_capture(options);
        ASSERT_TRUE(source);
    }
    (void)screen.request();
    ASSERT_TRUE(eventually([&] { return logs.contains("the sign-in screen's pictures ended"); }));
    EXPECT_FALSE(ports::sign_in_capture_ended().exchange(false));
}

TEST_F(SignInCapture, PipeEndingBeforeAnyFrameFailsTheAttempt) {
    FakeSecureScreen screen([&](const platform::PipeConnection&, const std::vector<std::uint8_t>&) {});
    auto source = start_sign_in_capture(options);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().message(), "the Quillmarsh priority service does not show the sign-in screen now");
}

TEST_F(SignInCapture, ForeignOwnerIsRefusedBeforeAnythingIsWritten) {
    FakeSecureScreen screen([&](const platform::PipeConnection&, const std::vector<std::uint8_t>&) {});
    host::testing::ScopedEnv other_system{"QUILLMARSH_SYSTEM_UID", std::to_string(::getuid() + 1)};
    auto source = start_sign_in_capture(options);
    ASSERT_FALSE(source);
    EXPECT_EQ(source.error().message(), "a pipe named like the Quillmarsh priority service's is not SYSTEM's");
    EXPECT_TRUE(screen.request().empty());
}

TEST_F(SignInCapture, StartFailures) {
    {
        auto missing = start_sign_in_capture(options);
        ASSERT_FALSE(missing);
        EXPECT_TRUE(missing.error().message().starts_with(
            "the Quillmarsh priority service does not show the sign-in screen (error "))
            << missing.error().message();
    }
    {
        display::testing::ScopedMachine zero{{{"\\\\.\\DISPLAY1", 0, 0, 0, 0, true}}};
        auto none = start_sign_in_capture({.display = display::kAllDisplays});
        EXPECT_EQ(none.error().message(), "no displays");
    }
    display::testing::ScopedMachine empty{std::vector<display::testing::Monitor>{}};
    EXPECT_EQ(start_sign_in_capture(options).error().message(), "no display to show");
}

TEST(SignInRequest, Rules) {
    const struct {
        SignInRequest request;
        bool allowed;
    } cases[] = {
        {{0, 0, 7680, 4320, 7680, 4320}, true},
        {{0, 0, 7680, 4322, 7680, 4322}, false},
        {{0, 0, 1920, 1080, 1920, 1080}, true},
        {{0, 0, 1920, 1080, 1921, 1080}, false},
        {{0, 0, 1920, 1080, 1919, 1080}, false},
        {{0, 0, 1, 1, 2, 2}, false},
        {{0, 0, 16385, 1080, 1920, 1080}, false},
        {{2147483000, 0, 1920, 1080, 1920, 1080}, false},
        {{-1920, 0, 1920, 1080, 2, 2}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(request_allowed(c.request), c.allowed) << c.request.x << " " << c.request.w << "x" << c.request.h
                                                         << " -> " << c.request.dw << "x" << c.request.dh;
    }
}

}  // namespace
}  // namespace quillmarsh::host::capture
