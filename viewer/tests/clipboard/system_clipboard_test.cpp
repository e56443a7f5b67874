// The viewer's own clipboard on a private Xvfb against another client (xclip): text, pictures with
// their transparency, copied files, and the limits of what the sync reads and writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <zlib.h>

#include "clipboard/local_clipboard.hpp"
#include "clipboard/sync_flags.hpp"
#include "quillmarsh/common/bytes.hpp"
#include "quillmarsh/png/png.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

namespace fs = std::filesystem;

class SystemClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test_support::Xvfb::start(64, 64);
        ASSERT_TRUE(started);
        xvfb_.emplace(std::move(*started));
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        auto opened = platform::open_x11_clipboard();
        ASSERT_TRUE(opened) << opened.error().message();
        platform_ = std::shared_ptr<platform::Clipboard>(std::move(*opened));
        clipboard_.emplace(platform_);
    }
    // The display goes with the test: later code in this process must not reach for it.
    void TearDown() override {
        clipboard_.reset();
        platform_.reset();
        ::unsetenv("DISPLAY");
    }

    fs::path file(const std::string& name) const { return folder_.path() / name; }
    static void put(const fs::path& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static Bytes contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // xclip owns the clipboard with the file as `target`; waits until the change is counted.
    void xclip_owns(const Bytes& bytes, const std::string& target) {
        put(file("in"), bytes);
        const std::uint32_t before = platform_->sequence_number();
        ASSERT_EQ(std::system(("xclip -selection clipboard -t " + target + " -i " + file("in").string() + " >/dev/null 2>&1").c_str()), 0);
        ASSERT_TRUE(quillmarsh::testing::eventually([&] { return platform_->sequence_number() != before; })) << target;
    }
    Bytes xclip_reads(const std::string& target) const {
        EXPECT_EQ(std::system(("xclip -selection clipboard -t " + target + " -o > " + file("out").string() + " 2>/dev/null").c_str()), 0);
        return contents(file("out"));
    }

    quillmarsh::testing::TempDir folder_;
    std::optional<test_support::Xvfb> xvfb_;
    std::shared_ptr<platform::Clipboard> platform_;
    std::optional<SystemClipboard> clipboard_;
};

Bytes half_transparent(std::uint32_t width, std::uint32_t height) {
    Bytes rgba(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = 200;
        rgba[i + 1] = static_cast<std::uint8_t>(i);
        rgba[i + 2] = 30;
        rgba[i + 3] = (i / 4) % 2 ? 0 : 128;
    }
    return rgba;
}

TEST_F(SystemClipboardTest, ReadsTextPicturesAndCopiedFilesOfAnotherClient) {
    const std::string text = "Grüße from xclip";
    xclip_owns(Bytes(text.begin(), text.end()), "UTF8_STRING");
    auto read = clipboard_->read();
    ASSERT_TRUE(read) << read.error().chain_text();
    ASSERT_TRUE(std::holds_alternative<local::Text>(*read));
    EXPECT_EQ(std::get<local::Text>(*read).text, text);

    const Bytes rgba = half_transparent(5, 3);
    xclip_owns(*png::encode_rgba(5, 3, rgba), "image/png");
    read = clipboard_->read();
    ASSERT_TRUE(read) << read.error().chain_text();
    ASSERT_TRUE(std::holds_alternative<local::Png>(*read));
    auto decoded = png::decode_rgba(std::get<local::Png>(*read).bytes, {}, "too large");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, rgba);  // the alpha channel kept

    // Too many pixels for the exchange: refused from the header alone.
    xclip_owns(*png::encode_rgba(8193, 1, Bytes(8193 * 4, 9)), "image/png");
    read = clipboard_->read();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Clipboard images are limited to 16 megapixels.");

    const std::string uris = "file:///srv/a%20b.txt\r\nfile:///tmp/c.bin\r\n";
    xclip_owns(Bytes(uris.begin(), uris.end()), "text/uri-list");
    read = clipboard_->read();
    ASSERT_TRUE(read);
    EXPECT_TRUE(std::holds_alternative<local::Nothing>(*read));  // copied files are not synced as text
    auto files = clipboard_->read_copied_files();
    ASSERT_TRUE(files);
    EXPECT_EQ(*files, (std::vector<std::string>{"/srv/a b.txt", "/tmp/c.bin"}));
}

TEST_F(SystemClipboardTest, WritesTextAndPicturesForOtherClients) {
    ASSERT_TRUE(clipboard_->write(local::Text{"from the host"}));
    const Bytes text = xclip_reads("UTF8_STRING");
    EXPECT_EQ(std::string(text.begin(), text.end()), "from the host");

    const Bytes rgba = half_transparent(4, 4);
    ASSERT_TRUE(clipboard_->write(local::Png{*png::encode_rgba(4, 4, rgba)}));
    auto decoded = png::decode_rgba(xclip_reads("image/png"), {}, "too large");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->bytes, rgba);

    // A small file that claims a huge picture is refused before any sample is allocated.
    const Bytes huge = *png::encode_rgba(1, 1, Bytes{1, 2, 3, 4});
    Bytes claimed = huge;
    for (std::size_t at : {16u, 20u}) {
        claimed[at] = 0;
        claimed[at + 1] = 0;
        claimed[at + 2] = 0x75;
        claimed[at + 3] = 0x30;  // 30000
    }
    const auto crc = static_cast<std::uint32_t>(::crc32(0, claimed.data() + 12, 17));
    for (int i = 0; i < 4; ++i) claimed[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    auto refused = clipboard_->write(local::Png{claimed});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Clipboard images are limited to 16 megapixels.");
    EXPECT_FALSE(clipboard_->write(local::Png{Bytes{1, 2, 3}}));
}

TEST(ClipboardSyncActive, FollowsTheSettingAndTheWindow) {
    auto watcher = watch_window_active();
    set_window_active(true);
    clipboard_sync_setting() = false;
    EXPECT_FALSE(clipboard_sync_active(watcher));
    clipboard_sync_setting() = true;
    EXPECT_TRUE(clipboard_sync_active(watcher));
    set_window_active(false);
    EXPECT_FALSE(clipboard_sync_active(watcher));
}

}  // namespace
}  // namespace quillmarsh::viewer::clipboard
