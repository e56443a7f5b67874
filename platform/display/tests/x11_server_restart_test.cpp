// The process's X connections when their server ends (a logout) and a new one starts on the same
// display (a login): the process lives on, and each connection works on the new server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "quillmarsh/platform/clipboard.hpp"
#include "quillmarsh/platform/cursor.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

using quillmarsh::testing::eventually;

ClipboardBytes bytes_of(std::string_view text) { return ClipboardBytes(text.begin(), text.end()); }

std::string xclip_output(const std::filesystem::path& out) {
    if (std::system(("xclip -selection clipboard -t UTF8_STRING -o > " + out.string() + " 2>/dev/null").c_str()) != 0) {
        return {};
    }
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(X11ServerRestart, TheClipboardFailsWhileTheServerIsAwayAndServesTheNextOne) {
    auto xvfb = test_support::Xvfb::start(64, 64);
    ASSERT_TRUE(xvfb);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    auto opened = open_x11_clipboard();
    ASSERT_TRUE(opened) << opened.error().message();
    std::unique_ptr<Clipboard> clipboard = std::move(*opened);
    ASSERT_TRUE(clipboard->write({{"UTF8_STRING", bytes_of("before")}}));

    xvfb->stop();
    std::string refusal;
    ASSERT_TRUE(eventually([&] {
        auto written = clipboard->write({{"UTF8_STRING", bytes_of("while away")}});
        if (!written) refusal = written.error().message();
        return refusal == "Clipboard unavailable: the X server went away";
    })) << refusal;
    auto read = clipboard->read("UTF8_STRING");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), "Clipboard unavailable: the X server went away");
    const std::uint32_t away = clipboard->sequence_number();

    ASSERT_TRUE(xvfb->start_again());
    ASSERT_TRUE(eventually([&] { return static_cast<bool>(clipboard->write({{"UTF8_STRING", bytes_of("after")}})); }))
        << "no write reached the next server";
    EXPECT_GT(clipboard->sequence_number(), away);
    quillmarsh::testing::TempDir folder;
    EXPECT_EQ(xclip_output(folder.path() / "out"), "after");
}

TEST(X11ServerRestart, PointerQueriesFailWhileTheServerIsAwayAndReadTheNextOne) {
    auto xvfb = test_support::Xvfb::start(64, 64);
    ASSERT_TRUE(xvfb);
    ::setenv("DISPLAY", xvfb->display().c_str(), 1);
    ASSERT_TRUE(cursor::physical_cursor_pos());
    ASSERT_TRUE(cursor::get_cursor_info());

    xvfb->stop();
    EXPECT_FALSE(cursor::physical_cursor_pos());
    EXPECT_FALSE(cursor::get_cursor_info());

    ASSERT_TRUE(xvfb->start_again());
    EXPECT_TRUE(cursor::physical_cursor_pos());
    EXPECT_TRUE(cursor::get_cursor_info());
}

}  // namespace
}  // namespace quillmarsh::platform
