#include "clipboard_image/clipboard_image_dib.hpp"

#include <gtest/gtest.h>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::host {
namespace {

TEST(ClipboardImageDib, OnePixelIs44Bytes) {
    struct Case {
        Bytes rgba;
        Bytes bgr;
    };
    const Case cases[] = {
        {{10, 20, 30, 255}, {30, 20, 10}},
        {{0, 0, 0, 0}, {255, 255, 255}},      // fully transparent: white
        {{0, 0, 0, 128}, {127, 127, 127}},    // half-transparent black
        {{255, 0, 0, 128}, {127, 127, 255}},
    };
    for (const Case& c : cases) {
        const Bytes dib = dib_over_white(1, 1, c.rgba);
        Bytes want{40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0};
        want.resize(40, 0);
        want.insert(want.end(), c.bgr.begin(), c.bgr.end());
        want.push_back(0);
        EXPECT_EQ(dib, want);
    }
}

TEST(ClipboardImageDib, RowsBottomUpWithPadding) {
    // 2 x 2: top row red, green; bottom row blue, white; stride 8.
    const Bytes rgba{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const Bytes dib = dib_over_white(2, 2, rgba);
    ASSERT_EQ(dib.size(), 40u + 16u);
    const Bytes rows(dib.begin() + 40, dib.end());
    EXPECT_EQ(rows, (Bytes{255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0}));
    const Bytes file = bmp_file(dib);
    EXPECT_EQ(file.size(), 14u + dib.size());
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 14), (Bytes{'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0}));
}

}  // namespace
}  // namespace quillmarsh::host
