// The exchange's clipboard requests: the worker's answers on an in-memory clipboard and the
// service's limits in virtual time.

#include <gtest/gtest.h>

#include <cstdlib>

#include "input/input_service.hpp"
#include "input/recorded_batches.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/runtime/runtime.hpp"

namespace quillmarsh::host::input {
namespace {

namespace rt = quillmarsh::runtime;
using namespace std::chrono_literals;

platform::ClipboardFormats one_format(std::string name, std::string_view bytes) {
    platform::ClipboardFormats formats;
    formats.emplace_back(std::move(name), platform::ClipboardBytes(bytes.begin(), bytes.end()));
    return formats;
}

class ClipboardRequestsTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::Clipboard> clipboard = platform::in_memory_clipboard();
    clipboard_watch::LastClipboardWrite record;
    testing::RecordedBatches batches;
    // What the clipboard held when the synthesis helper got its first record.
    std::optional<std::string> text_at_shortcut;
    std::uint32_t recorded_sequence_at_shortcut = 0;
    Injection injection{batches.sender(),
                        [this](std::span<const platform::Input> records) -> Result<void> {
                            if (!text_at_shortcut) {
                                auto text = clipboard->read(kClipboardTextFormat);
                                text_at_shortcut = text && *text ? std::string((*text)->begin(), (*text)->end()) : "";
                                recorded_sequence_at_shortcut = record.sequence;
                            }
                            return batches.helper()(records);
                        },
                        testing::two_displays, Clock::now()};
    WorkerClipboard worker{clipboard, &record};

    Result<std::string> text_call(std::optional<std::string> text, bool paste, bool copy) {
        ports::ClipboardText request{.paste = paste, .copy = copy, .text = std::move(text)};
        return answer_clipboard_text(worker, injection, request);
    }
    std::vector<std::pair<std::uint16_t, std::uint32_t>> keys() const {
        std::vector<std::pair<std::uint16_t, std::uint32_t>> out;
        for (const auto& r : batches.helper_records) out.emplace_back(r.keyboard.virtual_key, r.keyboard.flags);
        return out;
    }
};

TEST_F(ClipboardRequestsTest, ReadsRefuseFilesButAPictureReadAnswersNone) {
    ASSERT_TRUE(clipboard->write(one_format("text/uri-list", "file:///tmp/a.txt\r\n")));
    auto text = text_call(std::nullopt, false, false);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().message(), kClipboardHoldsFiles);
    ports::ClipboardImage read;
    auto image = answer_clipboard_image(worker, injection, read);
    ASSERT_TRUE(image);
    EXPECT_FALSE(image->has_value());
}

TEST_F(ClipboardRequestsTest, AWriteIsOnTheClipboardAndRecordedBeforeCtrlV) {
    auto written = text_call(std::string("héllo"), true, false);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(*text_at_shortcut, "héllo");
    EXPECT_EQ(recorded_sequence_at_shortcut, clipboard->sequence_number());
    EXPECT_EQ(record.digest, "text:" + crypto::hex(crypto::sha256(crypto::as_bytes("héllo"))));
    EXPECT_EQ(record.size, 6u);
    const std::vector<std::pair<std::uint16_t, std::uint32_t>> ctrl_v{{0x11, 0}, {'V', 0}, {'V', 2}, {0x11, 2}};
    EXPECT_EQ(keys(), ctrl_v);
    auto read = text_call(std::nullopt, false, false);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, "héllo");
}

TEST_F(ClipboardRequestsTest, CopyPressesCtrlCAndReadsNothing) {
    auto copied = text_call(std::nullopt, false, true);
    ASSERT_TRUE(copied);
    EXPECT_EQ(*copied, "");
    EXPECT_EQ(keys()[1], (std::pair<std::uint16_t, std::uint32_t>{'C', 0}));
}

TEST_F(ClipboardRequestsTest, APictureWriteRecordsItsLabelAndReadsBack) {
    clipboard_image::ClipboardImage image{.width = 2, .height = 1, .bytes = {255, 0, 0, 255, 0, 0, 255, 128}};
    ports::ClipboardImage write{.image = image, .label = ports::ClipboardImageLabel{"image:abc", 70}};
    ASSERT_TRUE(answer_clipboard_image(worker, injection, write));
    EXPECT_EQ(record.digest, "image:abc");
    EXPECT_EQ(record.sequence, clipboard->sequence_number());
    EXPECT_TRUE(batches.helper_records.empty());
    ports::ClipboardImage read;
    auto back = answer_clipboard_image(worker, injection, read);
    ASSERT_TRUE(back && back->has_value());
    EXPECT_EQ((*back)->bytes, image.bytes);
}

rt::awaitable<void> expect_text_error(InputService& service, std::string expected, rt::Duration took) {
    const rt::Instant start = rt::now();
    Result<std::string> answer = co_await service.clipboard_text_call(std::nullopt, false, false);
    EXPECT_FALSE(answer);
    if (!answer) {
        EXPECT_EQ(answer.error().message(), expected);
    }
    EXPECT_EQ(rt::now() - start, took);
}

rt::awaitable<void> expect_image_error(InputService& service, std::string expected, rt::Duration took) {
    const rt::Instant start = rt::now();
    auto answer = co_await service.read_clipboard_image();
    EXPECT_FALSE(answer);
    if (!answer) {
        EXPECT_EQ(answer.error().message(), expected);
    }
    EXPECT_EQ(rt::now() - start, took);
}

TEST(ClipboardCalls, AnUnansweredCallTimesOutAndAFullQueueRefuses) {
    rt::VirtualClock clock;
    clock.set_auto_advance(true);
    rt::Runtime runtime({.worker_threads = 0});
    auto [tx, rx] = rt::bounded<ports::InputRequest>(2);
    auto [notices, unused] = rt::broadcast<ports::ClipboardNotice>(1);
    InputService service(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
    runtime.block_on(expect_text_error(service, "Clipboard timed out", 3s));
    runtime.block_on(expect_image_error(service, "Image clipboard timed out", 8s));
    runtime.block_on(expect_text_error(service, "Input service unavailable", 0s));
}

TEST(ClipboardCalls, DisabledInputDropsTheRequests) {
    ::setenv("QUILLMARSH_DISABLE_INPUT", "", 1);
    auto service = spawn_input_thread();
    ::unsetenv("QUILLMARSH_DISABLE_INPUT");
    ASSERT_TRUE(service);
    rt::VirtualClock clock;  // still: only the worker's drop can end the waits
    rt::Runtime runtime({.worker_threads = 0});
    runtime.block_on(expect_text_error(**service, "Clipboard unavailable", 0s));
    runtime.block_on(expect_image_error(**service, "Image clipboard unavailable", 0s));
}

}  // namespace
}  // namespace quillmarsh::host::input
