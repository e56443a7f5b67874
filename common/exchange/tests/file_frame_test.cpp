#include "quillmarsh/exchange/file_frame.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::exchange {
namespace {

TEST(FileFrame, HeaderIsBigEndianBeforeThePayload) {
    const Bytes payload{0xAA, 0xBB};
    const Bytes frame = encode_file_frame(0x01020304, 0x05060708, 0x090A0B0C0D0E0F10, payload);
    EXPECT_EQ(frame, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0xAA, 0xBB}));
    const auto split = split_file_frame(frame);
    ASSERT_TRUE(split);
    EXPECT_EQ(split->transfer, 0x01020304u);
    EXPECT_EQ(split->index, 0x05060708u);
    EXPECT_EQ(split->offset, 0x090A0B0C0D0E0F10u);
    EXPECT_EQ(Bytes(split->payload.begin(), split->payload.end()), payload);
}

TEST(FileFrame, ShortMessages) {
    struct Case {
        std::size_t size;
        bool has_transfer;
        bool has_header;
    };
    for (const Case c : {Case{0, false, false}, Case{3, false, false}, Case{4, true, false}, Case{15, true, false},
                         Case{16, true, true}}) {
        const Bytes message(c.size, 0xFF);
        EXPECT_EQ(frame_transfer(message).has_value(), c.has_transfer) << c.size;
        EXPECT_EQ(split_file_frame(message).has_value(), c.has_header) << c.size;
    }
    EXPECT_EQ(*frame_transfer(Bytes{0, 0, 1, 2}), 258u);
}

}  // namespace
}  // namespace quillmarsh::exchange
