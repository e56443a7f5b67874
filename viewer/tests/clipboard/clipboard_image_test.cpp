#include "clipboard/clipboard_image.hpp"
#include "quillmarsh/png/png.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <stb/stb_image_write.h>
#include <webp/encode.h>
#include <zlib.h>

#include <fstream>

#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes pixels(std::uint32_t width, std::uint32_t height) {
    Bytes rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : i * 7);
    return rgba;
}

// A PNG by libpng's simplified writer in any of its formats.
Bytes png_of(std::uint32_t width, std::uint32_t height, std::uint32_t format, const void* data, const void* colormap = nullptr,
             int colormap_entries = 0) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = format;
    image.colormap_entries = static_cast<png_uint_32>(colormap_entries);
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&image, nullptr, &size, 0, data, 0, colormap));
    Bytes out(size);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &size, 0, data, 0, colormap));
    out.resize(size);
    return out;
}

// Only a signature and the header chunk: enough for the size, no pixel.
Bytes png_header_only(std::uint32_t width, std::uint32_t height) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (std::uint32_t v : {width, height}) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(v >> shift));
    }
    for (std::uint8_t b : {8, 6, 0, 0, 0}) png.push_back(b);
    const std::uint32_t crc = static_cast<std::uint32_t>(::crc32(0, png.data() + 12, 17));
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(crc >> shift));
    return png;
}

struct Decoded {
    std::uint32_t width = 0, height = 0;
    int bit_depth = 0, color_type = 0;
    Bytes rgba;
};

Decoded decode_png(const Bytes& png) {
    Decoded out;
    if (png.size() < 33) return out;
    auto be32 = [&](std::size_t at) { return std::uint32_t{png[at]} << 24 | std::uint32_t{png[at + 1]} << 16 | png[at + 2] << 8 | png[at + 3]; };
    out.width = be32(16);
    out.height = be32(20);
    out.bit_depth = png[24];
    out.color_type = png[25];
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) return out;
    image.format = PNG_FORMAT_RGBA;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) out.rgba.clear();
    return out;
}

std::string refusal(const fs::path& path) {
    auto png = convert_clipboard_image(path.string());
    return png ? "converted" : png.error().chain_text();
}

TEST(ClipboardImage, ConvertsEachFormatToEightBitRgba) {
    testing::TempDir dir;
    const Bytes rgba = pixels(3, 2);
    write_bytes(dir / "rgba.png", png_of(3, 2, PNG_FORMAT_RGBA, rgba.data()));
    std::vector<std::uint16_t> deep(3 * 2 * 4, 0xFFFF);
    deep[0] = 0x8000;
    write_bytes(dir / "deep.png", png_of(3, 2, PNG_FORMAT_LINEAR_RGB_ALPHA, deep.data()));
    const std::uint8_t indexes[6] = {0, 1, 1, 0, 1, 0};
    const std::uint8_t colormap[6] = {255, 0, 0, 0, 0, 255};
    write_bytes(dir / "palette.png", png_of(3, 2, PNG_FORMAT_RGB_COLORMAP, indexes, colormap, 2));
    Bytes webp_bytes;
    {
        std::uint8_t* encoded = nullptr;
        const std::size_t size = WebPEncodeLosslessRGBA(rgba.data(), 3, 2, 12, &encoded);
        webp_bytes.assign(encoded, encoded + size);
        WebPFree(encoded);
    }
    write_bytes(dir / "picture.webp", webp_bytes);
    Bytes jpeg;
    stbi_write_jpg_to_func([](void* out, void* data, int size) {
        auto* bytes = static_cast<std::uint8_t*>(data);
        static_cast<Bytes*>(out)->insert(static_cast<Bytes*>(out)->end(), bytes, bytes + size);
    }, &jpeg, 3, 2, 4, rgba.data(), 90);
    write_bytes(dir / "picture.jpg", jpeg);
    // One pixel, a two-colour table, the second colour.
    write_bytes(dir / "picture.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0x10, 0x20, 0x30, ',',
                                      0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, ';'});
    fs::create_symlink(dir / "rgba.png", dir / "link.png");

    const struct {
        const char* name;
        std::uint32_t width, height;
    } rows[] = {{"rgba.png", 3, 2}, {"deep.png", 3, 2}, {"palette.png", 3, 2}, {"picture.webp", 3, 2},
                {"picture.jpg", 3, 2}, {"picture.gif", 1, 1}, {"link.png", 3, 2}};
    for (const auto& row : rows) {
        auto png = convert_clipboard_image((dir / row.name).string());
        ASSERT_TRUE(png) << row.name << ": " << png.error().chain_text();
        const Decoded decoded = decode_png(*png);
        EXPECT_EQ(decoded.width, row.width) << row.name;
        EXPECT_EQ(decoded.height, row.height) << row.name;
        EXPECT_EQ(decoded.bit_depth, 8) << row.name;
        EXPECT_EQ(decoded.color_type, PNG_COLOR_TYPE_RGBA) << row.name;
        EXPECT_EQ(decoded.rgba.size(), std::size_t{row.width} * row.height * 4) << row.name;
    }
    EXPECT_EQ(decode_png(*convert_clipboard_image((dir / "rgba.png").string())).rgba, rgba);
    EXPECT_EQ(decode_png(*convert_clipboard_image((dir / "picture.webp").string())).rgba, rgba);
    const Decoded deep_out = decode_png(*convert_clipboard_image((dir / "deep.png").string()));
    EXPECT_EQ(deep_out.rgba[4], 255);
    EXPECT_EQ(Bytes(deep_out.rgba.begin(), deep_out.rgba.begin() + 4), (Bytes{128, 255, 255, 255}));
    const Decoded palette_out = decode_png(*convert_clipboard_image((dir / "palette.png").string()));
    EXPECT_EQ(Bytes(palette_out.rgba.begin(), palette_out.rgba.begin() + 8), (Bytes{255, 0, 0, 255, 0, 0, 255, 255}));
    EXPECT_EQ(decode_png(*convert_clipboard_image((dir / "picture.gif").string())).rgba, (Bytes{0x10, 0x20, 0x30, 255}));
}

TEST(ClipboardImage, Limits) {
    testing::TempDir dir;
    fs::create_directory(dir / "folder");
    write_bytes(dir / "8193x1.png", png_header_only(8193, 1));
    write_bytes(dir / "4097x4097.png", png_header_only(4097, 4097));
    write_bytes(dir / "text.txt", {'h', 'e', 'l', 'l', 'o'});
    // 64 MiB exactly, and one byte more: a small picture followed by zeros.
    const Bytes small = png_of(3, 2, PNG_FORMAT_RGBA, pixels(3, 2).data());
    write_bytes(dir / "64MiB.png", small);
    fs::resize_file(dir / "64MiB.png", kMaxImageFileBytes);
    write_bytes(dir / "64MiB+1.png", small);
    fs::resize_file(dir / "64MiB+1.png", kMaxImageFileBytes + 1);

    const struct {
        const char* name;
        std::string expected;
    } rows[] = {
        {"folder", kImageFileRefused},
        {"64MiB+1.png", kImageFileRefused},
        {"64MiB.png", "converted"},
        {"8193x1.png", kImageTooLarge},
        {"4097x4097.png", kImageTooLarge},
        {"missing.png", "No such file or directory"},
    };
    for (const auto& row : rows) EXPECT_EQ(refusal(dir / row.name), row.expected) << row.name;
    EXPECT_NE(refusal(dir / "text.txt"), "converted");
}

TEST(ClipboardImage, TheLargestPictureIsConverted) {
    testing::TempDir dir;
    const Bytes black(std::size_t{8192} * 2048 * 4, 0);
    auto source = png::encode_rgba(8192, 2048, black);
    ASSERT_TRUE(source);
    write_bytes(dir / "wide.png", *source);
    auto png = convert_clipboard_image((dir / "wide.png").string());
    ASSERT_TRUE(png) << png.error().chain_text();
    const Decoded decoded = decode_png(*png);
    EXPECT_EQ(decoded.width, 8192u);
    EXPECT_EQ(decoded.height, 2048u);
}

TEST(ClipboardImage, EncodeRefusesAWrongPixelCount) {
    EXPECT_FALSE(png::encode_rgba(2, 2, Bytes(15)));
    EXPECT_FALSE(png::encode_rgba(0, 2, Bytes()));
    EXPECT_TRUE(png::encode_rgba(1, 1, Bytes(4)));
}

}  // namespace
}  // namespace quillmarsh::viewer::clipboard
