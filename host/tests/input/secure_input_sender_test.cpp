// Where record batches go: SendInput on the normal desktop, the priority service's pipe on the secure one.

#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <thread>

#include "input/secure_input_sender.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::input {
namespace {

using host::testing::ScopedEnv;

platform::Input key_a() {
    platform::Input record;
    record.type = platform::kInputKeyboard;
    record.keyboard = {.virtual_key = 0, .scan = 0x1E, .flags = platform::kKeyEventScanCode, .time = 0, .extra_info = 100};
    return record;
}

class SecureInputSenderTest : public ::testing::Test {
protected:
    quillmarsh::testing::TempDir pipes;
    ScopedEnv pipe_dir{"QUILLMARSH_PIPE_DIR", pipes.path().string()};
    ScopedEnv system{"QUILLMARSH_SYSTEM_UID", std::to_string(::getuid())};
    std::vector<std::size_t> plain_batches;
    SecureInputSender sender{[this](std::span<const platform::Input> records) {
        plain_batches.push_back(records.size());
        return static_cast<std::uint32_t>(records.size() - (refuse_plain ? 1 : 0));
    }};
    bool refuse_plain = false;

    ~SecureInputSenderTest() override {
        platform::simulate_input_desktop({});
        platform::simulate_package_identity(std::nullopt);
    }

    // Each batch on a fresh thread: the desktop answer is kept per thread for 100 ms.
    Result<void> send(std::span<const platform::Input> records) {
        Result<void> result;
        std::thread([&] { result = sender.send(records); }).join();
        return result;
    }
};

TEST_F(SecureInputSenderTest, TheNormalDesktopTakesEveryRecordOrFails) {
    const platform::Input records[] = {key_a(), key_a()};
    EXPECT_TRUE(send(records));
    refuse_plain = true;
    auto refused = send(records);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "simulating input failed: (Windows rejected input events)");
    EXPECT_EQ(plain_batches, (std::vector<std::size_t>{2, 2}));
}

TEST_F(SecureInputSenderTest, TheSecureDesktopGetsOneFrameOnThePipe) {
    auto server = platform::PipeServer::create(platform::kSecureInputPipe);
    ASSERT_TRUE(server);
    auto received = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> frame(18);
        auto connection = server->accept();
        if (!connection || !connection->read_exact(frame)) frame.clear();
        return frame;
    });
    platform::simulate_input_desktop({true, "Winlogon"});
    const platform::Input records[] = {key_a()};
    auto sent = send(records);
    if (!sent) (void)platform::connect_pipe(platform::kSecureInputPipe);  // lets the server's accept return
    EXPECT_TRUE(sent);
    const std::vector<std::uint8_t> expected{0x01, 0x00, 0, 0, 0, 0, 0x1e, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(received.get(), expected);
    EXPECT_TRUE(plain_batches.empty());
}

TEST_F(SecureInputSenderTest, WithoutTheServiceEveryBatchFailsWithOneNoticePerEpisode) {
    log::Capture logs;
    const platform::Input records[] = {key_a()};
    for (int episode = 0; episode < 2; ++episode) {
        platform::simulate_input_desktop({true, "Winlogon"});
        for (int batch = 0; batch < 2; ++batch) {
            auto failed = send(records);
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().message(),
                      "simulating input failed: (the locked sign-in screen needs the priority service)");
        }
        platform::simulate_input_desktop({true, "Default"});
        EXPECT_TRUE(send(records));
    }
    EXPECT_EQ(logs.count("the Quillmarsh priority service does not take input"), 2u);
    EXPECT_TRUE(plain_batches.size() == 2);
}

TEST_F(SecureInputSenderTest, TheStoreEditionSaysSo) {
    platform::simulate_package_identity(true);
    platform::simulate_input_desktop({false, std::nullopt});
    const platform::Input records[] = {key_a()};
    auto failed = send(records);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "simulating input failed: (the Microsoft Store edition cannot type on the sign-in screen)");
}

TEST(SecureInputFrame, CarriesAtMostSixteenRecordsWithSignedDeltasAsBits) {
    platform::Input move;
    move.type = platform::kInputMouse;
    move.mouse = {.dx = -1, .dy = 2, .mouse_data = 0, .flags = 0x2001, .time = 0, .extra_info = 100};
    std::vector<platform::Input> records(20, move);
    const auto frame = secure_input_frame(records);
    ASSERT_EQ(frame.size(), 1u + 16 * 17);
    EXPECT_EQ(frame[0], 16);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.begin() + 1, frame.begin() + 18),
              (std::vector<std::uint8_t>{1, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x20, 0, 0}));
}

}  // namespace
}  // namespace quillmarsh::host::input
