#include "exchange/image_upload.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::host::exchange {
namespace {

TEST(ImageUpload, AnnouncedSizes) {
    struct Case {
        std::uint64_t size;
        bool opens;
    };
    for (const Case c : {Case{0, false}, Case{1, true}, Case{8'388'608, true}, Case{8'388'609, false}}) {
        const auto upload = ImageUpload::open(c.size);
        EXPECT_EQ(upload.has_value(), c.opens) << c.size;
        if (!upload) EXPECT_EQ(upload.error().message(), "Clipboard image exceeds 8 MB");
    }
}

TEST(ImageUpload, Chunks) {
    struct Case {
        const char* name;
        std::uint64_t offset;
        std::size_t length;
        bool taken;
    };
    // After a first chunk of 12,288 bytes into an announced 20,000.
    const Case cases[] = {
        {"the rest", 12'288, 7'712, true},
        {"part of the rest", 12'288, 1, true},
        {"offset repeated", 0, 100, false},
        {"offset skips ahead", 12'289, 100, false},
        {"past the size", 12'288, 7'713, false},
        {"12,289 bytes", 12'288, 12'289, false},
    };
    for (const Case& c : cases) {
        auto upload = ImageUpload::open(20'000);
        ASSERT_TRUE(upload);
        ASSERT_TRUE(upload->append(0, Bytes(12'288, 1)));
        const auto appended = upload->append(c.offset, Bytes(c.length, 2));
        EXPECT_EQ(appended.has_value(), c.taken) << c.name;
        if (!appended) EXPECT_EQ(appended.error().message(), "Invalid image chunk") << c.name;
        EXPECT_EQ(upload->bytes().size(), c.taken ? 12'288 + c.length : 12'288) << c.name;
    }
    auto big = ImageUpload::open(30'000);
    EXPECT_FALSE(big->append(0, Bytes(12'289, 0))) << "a chunk over 12,288 bytes fails though it fits";
}

TEST(ImageSnapshot, Reads) {
    Bytes png(20'000);
    for (std::size_t i = 0; i < png.size(); ++i) png[i] = static_cast<std::uint8_t>(i);
    const ImageSnapshot snapshot{png};
    struct Case {
        std::uint64_t offset;
        std::size_t length;  // 0: refused
    };
    for (const Case c : {Case{0, 12'288}, Case{12'288, 7'712}, Case{19'999, 1}, Case{20'000, 0}, Case{~0ull, 0}}) {
        const auto read = snapshot.read(c.offset);
        if (c.length == 0) {
            ASSERT_FALSE(read) << c.offset;
            EXPECT_EQ(read.error().message(), "Invalid image offset");
            continue;
        }
        ASSERT_TRUE(read) << c.offset;
        EXPECT_EQ(read->size(), c.length);
        EXPECT_EQ(read->front(), png[c.offset]);
    }
}

}  // namespace
}  // namespace quillmarsh::host::exchange
