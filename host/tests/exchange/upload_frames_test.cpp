#include "exchange/upload_frames.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "exchange/acknowledged_offset.hpp"
#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/exchange/file_frame.hpp"

namespace quillmarsh::host::exchange {
namespace {

Bytes frame(std::uint32_t transfer, std::uint32_t index, std::uint64_t offset, std::size_t payload) {
    return quillmarsh::exchange::encode_file_frame(transfer, index, offset, Bytes(payload, 0x5A));
}

TEST(UploadFrames, Checks) {
    const UploadCursor running{.transfer = 3, .next_frame = 1, .written = 32'768, .size = 60'000};
    struct Case {
        const char* name;
        bool upload;
        Bytes message;
        std::string error;  // empty: accepted
        std::optional<std::uint32_t> transfer = std::nullopt;
        bool ends_upload = false;
    };
    const Case cases[] = {
        {"next frame", true, frame(3, 1, 32'768, 1'000), ""},
        {"last byte", true, frame(3, 1, 32'768, 60'000 - 32'768), ""},
        {"no upload, short", false, Bytes(3, 0), "There is no file being sent."},
        {"no upload", false, frame(3, 1, 32'768, 1), "There is no file being sent.", 3},
        {"three bytes", true, Bytes(3, 0), "This file frame is invalid."},
        {"fifteen bytes", true, Bytes{0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "This file frame is invalid.", 3,
         true},
        {"too long", true, frame(3, 1, 32'768, 32'769), "This file frame is invalid.", 3, true},
        {"header only", true, frame(3, 1, 32'768, 0), "The file frames arrived in the wrong order.", 3, true},
        {"index again", true, frame(3, 0, 32'768, 10), "The file frames arrived in the wrong order.", 3, true},
        {"other transfer", true, frame(4, 1, 32'768, 10), "The file frames arrived in the wrong order.", 4, false},
        {"offset one too high", true, frame(3, 1, 32'769, 10), "Invalid file chunk", 3, true},
        {"past the size", true, frame(3, 1, 32'768, 60'001 - 32'768), "Invalid file chunk", 3, true},
        {"offset near 2^64", true, frame(3, 1, ~std::uint64_t{0}, 10), "Invalid file chunk", 3, true},
    };
    for (const Case& c : cases) {
        const FrameCheck check = check_upload_frame(c.upload ? &running : nullptr, c.message);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<FrameAccepted>(check)) << c.name << ": " << std::get<FrameRefused>(check).error;
            EXPECT_EQ(std::get<FrameAccepted>(check).offset, 32'768u) << c.name;
            EXPECT_EQ(std::get<FrameAccepted>(check).payload.size(), c.message.size() - 16) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<FrameRefused>(check)) << c.name;
        const auto& refused = std::get<FrameRefused>(check);
        EXPECT_EQ(refused.error, c.error) << c.name;
        EXPECT_EQ(refused.transfer, c.transfer) << c.name;
        EXPECT_EQ(refused.ends_upload, c.ends_upload) << c.name;
    }
}

TEST(UploadFrames, AcknowledgesEveryMebibyteAndAtTheEnd) {
    UploadCursor upload{.transfer = 1, .size = 2'500'000};
    std::vector<std::pair<std::uint32_t, std::uint64_t>> acks;  // (frames written, offset)
    while (upload.written < upload.size) {
        const std::uint64_t length = std::min<std::uint64_t>(32'768, upload.size - upload.written);
        if (const auto ack = note_frame_written(upload, length)) acks.emplace_back(upload.next_frame, *ack);
    }
    const std::vector<std::pair<std::uint32_t, std::uint64_t>> want{{32, 1'048'576}, {64, 2'097'152}, {77, 2'500'000}};
    EXPECT_EQ(acks, want);
}

TEST(AcknowledgedOffset, TakesOnlyOffsetsBetweenTheMarks) {
    struct Case {
        std::uint64_t acknowledged, offset, sent;
        bool taken;
        std::uint64_t after;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0},
        {0, 1'048'576, 4'194'304, true, 1'048'576},
        {1'048'576, 1'048'575, 4'194'304, false, 1'048'576},
        {0, 4'194'305, 4'194'304, false, 0},
        {kSendEnded, 10, 100, false, kSendEnded},
        {kSendEnded, kSendEnded, kSendEnded, false, kSendEnded},
    };
    for (const Case& c : cases) {
        std::atomic<std::uint64_t> acknowledged{c.acknowledged};
        EXPECT_EQ(raise_acknowledged(acknowledged, c.offset, c.sent), c.taken) << c.offset;
        EXPECT_EQ(acknowledged.load(), c.after) << c.offset;
    }
}

}  // namespace
}  // namespace quillmarsh::host::exchange
