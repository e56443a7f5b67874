#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "win/fallback/fallback_renderer.hpp"
#include "win/render/gl_renderer.hpp"

namespace quillmarsh::viewer::render {
namespace {

using fallback::FallbackRenderer;

// Every renderer kind goes through the same readback table.
template <class R>
std::unique_ptr<R> make(std::uint32_t width, std::uint32_t height);
template <>
std::unique_ptr<FallbackRenderer> make(std::uint32_t width, std::uint32_t height) {
    auto r = FallbackRenderer::create(width, height);
    EXPECT_TRUE(r);
    return std::make_unique<FallbackRenderer>(std::move(*r));
}
template <>
std::unique_ptr<GlRenderer> make(std::uint32_t width, std::uint32_t height) {
    ::setenv("LP_NUM_THREADS", "0", 0);  // llvmpipe draws on the test's thread; no rasteriser threads at exit
    auto r = GlRenderer::create(width, height);
    EXPECT_TRUE(r) << r.error().chain_text();
    return std::move(*r);
}

template <class R>
class RendererReadback : public ::testing::Test {};
using RendererKinds = ::testing::Types<GlRenderer, FallbackRenderer>;
TYPED_TEST_SUITE(RendererReadback, RendererKinds);


decoder::DecodedPicture flat(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t u, std::uint8_t v,
                             std::uint8_t matrix = 1, std::uint8_t full = 0) {
    decoder::DecodedPicture p;
    p.width = w;
    p.height = h;
    p.matrix = matrix;
    p.full_range = full;
    p.nv12.assign(std::size_t{w} * h, y);
    for (std::size_t i = 0; i < std::size_t{w} * (h / 2); i += 2) {
        p.nv12.push_back(u);
        p.nv12.push_back(v);
    }
    return p;
}

std::array<int, 4> pixel(const ReadbackImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

TYPED_TEST(RendererReadback, LetterboxesA1080pPictureInto1280x1024) {
    auto r = make<TypeParam>(1280, 1024);
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->upload_nv12(flat(1920, 1080, 235, 128, 128), 0));
    r->select_picture(0);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 1, std::nullopt));
    const auto image = *r->read_pixels();
    for (std::uint32_t y : {0u, 151u, 872u, 1023u}) EXPECT_EQ(pixel(image, 640, y), (std::array<int, 4>{0, 0, 0, 255})) << y;
    for (std::uint32_t y : {152u, 512u, 871u}) EXPECT_EQ(pixel(image, 640, y), (std::array<int, 4>{255, 255, 255, 255})) << y;
}

TYPED_TEST(RendererReadback, VideoRectFillsTheTarget) {
    auto r = make<TypeParam>(200, 100);
    ASSERT_TRUE(r->upload_nv12(flat(64, 64, 235, 128, 128), 2));
    r->select_picture(2);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 0, VideoRect{0, 0, 200, 100}));
    const auto image = *r->read_pixels();
    EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(image, 199, 99), (std::array<int, 4>{255, 255, 255, 255}));
}

// Where a frame's picture leaves off the last one's shows black: no band or edge keeps the earlier picture.
TYPED_TEST(RendererReadback, AFrameBlackensWhatItsPictureDoesNotCover) {
    auto r = make<TypeParam>(200, 100);
    ASSERT_TRUE(r->upload_nv12(flat(64, 64, 81, 90, 240), 0));  // red
    ASSERT_TRUE(r->upload_nv12(flat(64, 64, 235, 128, 128), 1));
    r->select_picture(0);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 0, VideoRect{0, 0, 200, 100}));
    r->select_picture(1);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 0, VideoRect{50.5, 20.5, 100, 60}));
    const auto image = *r->read_pixels();
    constexpr std::array<int, 4> kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};
    for (const auto [x, y] : {std::pair{0u, 0u}, {199u, 99u}, {49u, 50u}, {151u, 50u}, {100u, 19u}, {100u, 81u}}) {
        EXPECT_EQ(pixel(image, x, y), kBlack) << x << "," << y;
    }
    EXPECT_EQ(pixel(image, 100, 50), kWhite);
    // Partly covered: black, white or between, never red.
    for (const auto [x, y] : {std::pair{50u, 50u}, {150u, 50u}, {100u, 20u}, {100u, 80u}}) {
        const auto edge = pixel(image, x, y);
        EXPECT_EQ(edge[0], edge[2]) << x << "," << y;
        EXPECT_EQ(edge[1], edge[2]) << x << "," << y;
    }
}

// A picture at its own size lands on the frame's pixels row for row: white left half, black right half.
TYPED_TEST(RendererReadback, APictureAtItsOwnSizeKeepsItsPixelsInPlace) {
    auto r = make<TypeParam>(100, 60);
    auto picture = flat(64, 32, 235, 128, 128);
    for (std::size_t row = 0; row < 32; ++row) std::fill_n(picture.nv12.begin() + row * 64 + 32, 32, std::uint8_t{16});
    ASSERT_TRUE(r->upload_nv12(picture, 0));
    r->select_picture(0);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 0, VideoRect{10, 20, 64, 32}));
    const auto image = *r->read_pixels();
    constexpr std::array<int, 4> kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};
    for (const auto [x, y] : {std::pair{10u, 20u}, {41u, 20u}, {10u, 51u}, {41u, 51u}}) {
        EXPECT_EQ(pixel(image, x, y), kWhite) << x << "," << y;
    }
    for (const auto [x, y] : {std::pair{9u, 20u}, {10u, 19u}, {10u, 52u}, {42u, 20u}, {73u, 51u}, {74u, 30u}}) {
        EXPECT_EQ(pixel(image, x, y), kBlack) << x << "," << y;
    }
}

// A scaled picture keeps its parts where they belong: a white left half and a red right half, twice as
// big in the frame, split at the rect's middle column.
TYPED_TEST(RendererReadback, AScaledPictureKeepsItsHalvesInPlace) {
    auto r = make<TypeParam>(160, 100);
    auto picture = flat(64, 32, 235, 128, 128);
    for (std::size_t row = 0; row < 32; ++row) std::fill_n(picture.nv12.begin() + row * 64 + 32, 32, std::uint8_t{81});
    for (std::size_t row = 0; row < 16; ++row) {
        for (std::size_t x = 32; x < 64; x += 2) {
            picture.nv12[64 * 32 + row * 64 + x] = 90;
            picture.nv12[64 * 32 + row * 64 + x + 1] = 240;
        }
    }
    ASSERT_TRUE(r->upload_nv12(picture, 0));
    r->select_picture(0);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 0, VideoRect{10, 20, 128, 64}));
    const auto image = *r->read_pixels();
    constexpr std::array<int, 4> kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255};
    for (const auto [x, y] : {std::pair{10u, 20u}, {69u, 20u}, {10u, 83u}, {69u, 83u}}) {
        EXPECT_EQ(pixel(image, x, y), kWhite) << x << "," << y;
    }
    for (const auto [x, y] : {std::pair{79u, 20u}, {137u, 20u}, {79u, 83u}, {137u, 83u}}) {
        const auto red = pixel(image, x, y);
        EXPECT_GT(red[2], 200) << x << "," << y;
        EXPECT_LT(red[1], 60) << x << "," << y;
        EXPECT_LT(red[0], 60) << x << "," << y;
    }
    for (const auto [x, y] : {std::pair{9u, 50u}, {138u, 50u}, {70u, 19u}, {70u, 84u}}) {
        EXPECT_EQ(pixel(image, x, y), kBlack) << x << "," << y;
    }
}

// The reference conversion of a colour description, in [0, 255].
std::array<double, 3> reference_rgb(int y, int u, int v, bool bt709, bool full) {
    const double kb = bt709 ? 0.0722 : 0.114, kr = bt709 ? 0.2126 : 0.299, kg = 1 - kb - kr;
    const double ys = full ? 1 : 255.0 / 219, cs = full ? 1 : 255.0 / 224, yo = full ? 0 : 16.0 / 255;
    const double Y = y / 255.0 - yo, Cb = u / 255.0 - 128.0 / 255, Cr = v / 255.0 - 128.0 / 255;
    auto clamp = [](double x) { return std::clamp(x, 0.0, 1.0) * 255; };
    return {clamp(ys * Y + 2 * cs * (1 - kr) * Cr),
            clamp(ys * Y - 2 * cs * kb * (1 - kb) / kg * Cb - 2 * cs * kr * (1 - kr) / kg * Cr),
            clamp(ys * Y + 2 * cs * (1 - kb) * Cb)};
}

TYPED_TEST(RendererReadback, ConvertsTheFourColourDescriptions) {
    struct Case {
        std::uint8_t matrix, full;
    };
    const int samples[][3] = {{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {180, 128, 128}};
    for (const Case c : {Case{1, 0}, Case{1, 1}, Case{0, 0}, Case{0, 1}}) {
        for (const auto& s : samples) {
            auto r = make<TypeParam>(16, 16);
            ASSERT_TRUE(r->upload_nv12(flat(16, 16, s[0], s[1], s[2], c.matrix, c.full), 0));
            r->select_picture(0);
            ASSERT_TRUE(r->draw_frame(std::nullopt, 1, std::nullopt));
            const auto got = pixel(*r->read_pixels(), 8, 8);
            const auto want = reference_rgb(s[0], s[1], s[2], c.matrix == 1, c.full != 0);
            EXPECT_NEAR(got[2], want[0], 2.0) << int(c.matrix) << int(c.full) << " " << s[0];
            EXPECT_NEAR(got[1], want[1], 2.0) << int(c.matrix) << int(c.full) << " " << s[0];
            EXPECT_NEAR(got[0], want[2], 2.0) << int(c.matrix) << int(c.full) << " " << s[0];
        }
    }
}

TYPED_TEST(RendererReadback, TakesUpAColourDescriptionOnlyWhenItChanges) {
    auto r = make<TypeParam>(32, 32);
    ASSERT_TRUE(r->upload_nv12(flat(16, 16, 100, 128, 128, 0, 0), 0));
    ASSERT_TRUE(r->upload_nv12(flat(16, 16, 100, 128, 128, 0, 0), 1));
    ASSERT_TRUE(r->upload_nv12(flat(16, 16, 100, 128, 128, 1, 1), 2));
    r->select_picture(0);
    r->select_picture(1);
    EXPECT_EQ(r->color_writes(), 1u);
    r->select_picture(2);
    EXPECT_EQ(r->color_writes(), 2u);
    r->select_picture(5);  // empty: the previous picture stays
    EXPECT_EQ(r->color_writes(), 2u);
}

// The same flat picture as an NV12 texture on the device, with coded rows and a wide pitch.
decoder::DecodedPicture on_device(const decoder::DecodedPicture& software, std::uint32_t coded_rows) {
    auto device = platform::d3d11::create_device();
    EXPECT_TRUE(device);
    auto texture = device->device->create_texture(
        {.width = software.width, .height = coded_rows, .format = platform::d3d11::Format::NV12});
    EXPECT_TRUE(texture);
    const std::uint32_t pitch = (*texture)->row_pitch();
    std::uint8_t* pixels = (*texture)->pixels().data();
    for (std::uint32_t row = 0; row < software.height + software.height / 2; ++row) {
        const std::uint32_t to = row < software.height ? row : coded_rows + row - software.height;
        std::memcpy(pixels + std::size_t{to} * pitch, software.nv12.data() + std::size_t{row} * software.width, software.width);
    }
    decoder::DecodedPicture gpu = software;
    gpu.nv12.clear();
    gpu.texture = std::move(*texture);
    return gpu;
}

TYPED_TEST(RendererReadback, AKindChangeRemakesTheSlotAndGpuPicturesDrawLikeSoftwareOnes) {
    auto r = make<TypeParam>(64, 32);
    const auto software = flat(64, 32, 81, 90, 240);
    ASSERT_TRUE(r->upload_nv12(software, 3));
    r->select_picture(3);
    ASSERT_TRUE(r->draw_frame(std::nullopt, 1, std::nullopt));
    const auto from_memory = pixel(*r->read_pixels(), 20, 20);
    ASSERT_TRUE(r->upload_nv12(on_device(software, 48), 3));
    ASSERT_TRUE(r->draw_frame(std::nullopt, 1, std::nullopt));
    EXPECT_EQ(pixel(*r->read_pixels(), 20, 20), from_memory);
    ASSERT_TRUE(r->upload_nv12(software, 3));
    EXPECT_EQ(r->slot_textures_made(), 3u);
    ASSERT_TRUE(r->upload_nv12(software, 3));
    EXPECT_EQ(r->slot_textures_made(), 3u);  // same kind and size: reused
}

TYPED_TEST(RendererReadback, ASoftwarePictureMustHoldExactlyItsBytes) {
    auto r = make<TypeParam>(64, 64);
    auto picture = flat(1280, 720, 16, 128, 128);
    EXPECT_EQ(picture.nv12.size(), 1'382'400u);
    EXPECT_TRUE(r->upload_nv12(picture, 0));
    for (int delta : {-1, 1}) {
        auto wrong = picture;
        wrong.nv12.resize(wrong.nv12.size() + delta);
        auto result = r->upload_nv12(wrong, 0);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), "short software NV12 picture");
    }
}

TYPED_TEST(RendererReadback, DrawsTheMenuButtonBarsAndTheHandleOverBlack) {
    auto r = make<TypeParam>(960, 540);
    HandleImage handle{std::vector<std::uint8_t>(4 * 4 * 4, 0), 4, 4};
    for (std::size_t i = 0; i < handle.bgra.size(); i += 4) handle.bgra[i + 1] = handle.bgra[i + 3] = 128;  // green, half covering
    ASSERT_TRUE(r->create_handle_texture({{100, 100, 108, 108}, handle}));
    ASSERT_TRUE(r->draw_frame(PixelRect{916, 8, 952, 36}, 1, std::nullopt));
    const auto image = *r->read_pixels();
    ASSERT_EQ(image.pixels.size(), 960u * 540 * 4);
    EXPECT_EQ(pixel(image, 104, 104), (std::array<int, 4>{0, 128, 0, 255}));
    for (std::uint32_t y = 8; y < 36; ++y) {
        const bool bar = (y >= 14 && y <= 16) || (y >= 21 && y <= 23) || (y >= 28 && y <= 30);
        EXPECT_EQ(pixel(image, 925, y)[0], bar ? 255 : 31) << y;
        EXPECT_EQ(pixel(image, 942, y)[0], bar ? 255 : 31) << y;
        EXPECT_EQ(pixel(image, 924, y)[0], 31) << y;
        EXPECT_EQ(pixel(image, 943, y)[0], 31) << y;
    }
    const auto button = pixel(image, 920, 10);
    const int want[4] = {31, 26, 26, 235};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(button[i], want[i], 1) << i;
    EXPECT_EQ(pixel(image, 915, 10), (std::array<int, 4>{0, 0, 0, 255}));
}

}  // namespace
}  // namespace quillmarsh::viewer::render

namespace quillmarsh::viewer::render {
namespace {

TEST(WindowlessRenderer, TakesAGlContextUnlessTheFallbackIsForced) {
    ::setenv("LP_NUM_THREADS", "0", 0);
    auto gl = create_windowless_renderer(64, 48, false);
    ASSERT_TRUE(gl);
    EXPECT_NE(dynamic_cast<GlRenderer*>(gl->get()), nullptr);
    auto forced = create_windowless_renderer(64, 48, true);
    ASSERT_TRUE(forced);
    EXPECT_NE(dynamic_cast<fallback::FallbackRenderer*>(forced->get()), nullptr);
    ASSERT_TRUE((*forced)->draw_frame(std::nullopt, 1, std::nullopt));
    EXPECT_EQ((*forced)->read_pixels()->pixels.size(), 64u * 48 * 4);
}

}  // namespace
}  // namespace quillmarsh::viewer::render
