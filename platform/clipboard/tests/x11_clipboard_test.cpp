// The X11 clipboard against another client (xclip) on a private Xvfb.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <X11/Xlib.h>

#include "quillmarsh/platform/clipboard.hpp"
#include "quillmarsh/platform/x11_display.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::platform {
namespace {

class X11ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto started = test_support::Xvfb::start(64, 64);
        ASSERT_TRUE(started);
        xvfb_.emplace(std::move(*started));
        ::setenv("DISPLAY", xvfb_->display().c_str(), 1);
        auto opened = open_x11_clipboard();
        ASSERT_TRUE(opened) << opened.error().message();
        clipboard_ = std::move(*opened);
    }
    void TearDown() override { clipboard_.reset(); }

    std::filesystem::path file(const std::string& name) const { return folder_.path() / name; }

    static int shell(const std::string& command) { return std::system(command.c_str()); }

    static ClipboardBytes contents(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return ClipboardBytes(std::istreambuf_iterator<char>(in), {});
    }

    static void put(const std::filesystem::path& path, const ClipboardBytes& bytes) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }

    // xclip owning the clipboard with the file's bytes as `target`, until someone else takes it.
    void xclip_owns(const std::filesystem::path& path, const std::string& target) const {
        ASSERT_EQ(shell("xclip -selection clipboard -t " + target + " -i " + path.string() + " >/dev/null 2>&1"), 0);
    }

    bool xclip_reads(const std::string& target, const std::filesystem::path& out) const {
        return shell("xclip -selection clipboard -t " + target + " -o > " + out.string() + " 2>/dev/null") == 0;
    }

    // Whether `clipboard` counted another client's ownership after `before`.
    static bool counts_a_change(Clipboard& clipboard, std::uint32_t before) {
        return quillmarsh::testing::eventually([&] { return clipboard.sequence_number() != before; });
    }

    quillmarsh::testing::TempDir folder_;
    std::optional<test_support::Xvfb> xvfb_;
    std::unique_ptr<Clipboard> clipboard_;
};

ClipboardBytes bytes_of(std::string_view text) { return ClipboardBytes(text.begin(), text.end()); }

// Bytes that no shifted or repeated chunk reproduces.
ClipboardBytes varied_bytes(std::size_t size) {
    ClipboardBytes bytes(size);
    std::uint32_t state = 7;
    for (auto& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

TEST_F(X11ClipboardTest, OwnWritesAreServedToOtherClientsAndCounted) {
    struct Case {
        std::string target;
        ClipboardBytes bytes;
    };
    const Case cases[] = {
        {"UTF8_STRING", bytes_of("Grüße aus Quillmarsh")},
        {"text/uri-list", bytes_of("file:///home/user/a%20b.txt\r\nfile:///tmp/c\r\n")},
        {"image/png", varied_bytes(12 * 1024 * 1024)},  // past one chunk: INCR
    };
    for (const Case& c : cases) {
        const std::uint32_t before = clipboard_->sequence_number();
        const auto written = clipboard_->write({{c.target, c.bytes}, {"image/bmp", bytes_of("BM")}});
        ASSERT_TRUE(written) << written.error().message();
        EXPECT_EQ(*written, before + 1) << c.target;
        EXPECT_EQ(clipboard_->sequence_number(), *written);
        ASSERT_TRUE(xclip_reads(c.target, file("out"))) << c.target;
        EXPECT_TRUE(contents(file("out")) == c.bytes) << c.target;
        ASSERT_TRUE(xclip_reads("image/bmp", file("bmp")));
        EXPECT_EQ(contents(file("bmp")), bytes_of("BM"));
        const auto formats = clipboard_->formats();
        ASSERT_TRUE(formats);
        EXPECT_EQ(*formats, (std::vector<std::string>{"TARGETS", c.target, "image/bmp"}));
        const auto absent = clipboard_->read("application/x-none");
        ASSERT_TRUE(absent);
        EXPECT_FALSE(*absent);
    }
}

TEST_F(X11ClipboardTest, ReadsWhatAnotherClientOwns) {
    struct Case {
        std::string target;
        ClipboardBytes bytes;
    };
    const Case cases[] = {
        {"UTF8_STRING", bytes_of("from xclip\n")},
        {"text/uri-list", bytes_of("file:///srv/x.bin\n")},
        {"image/png", varied_bytes(64 * 1024 * 1024)},
    };
    for (const Case& c : cases) {
        put(file("in"), c.bytes);
        const std::uint32_t before = clipboard_->sequence_number();
        xclip_owns(file("in"), c.target);
        ASSERT_TRUE(counts_a_change(*clipboard_, before)) << c.target;
        EXPECT_GT(clipboard_->sequence_number(), before) << c.target;
        const auto read = clipboard_->read(c.target);
        ASSERT_TRUE(read) << read.error().message();
        ASSERT_TRUE(*read) << c.target;
        EXPECT_TRUE(**read == c.bytes) << c.target << " " << (*read)->size();
        const auto formats = clipboard_->formats();
        ASSERT_TRUE(formats);
        EXPECT_NE(std::find(formats->begin(), formats->end(), c.target), formats->end());
    }
}

// The process's clipboard, as the host's input thread, its announcers and its paste of files share it.
TEST_F(X11ClipboardTest, TheProcessClipboardCountsEveryHoldersWriteAsItsOwnAndKeepsServingIt) {
    std::shared_ptr<Clipboard> writer = process_clipboard();
    std::shared_ptr<Clipboard> watcher = process_clipboard();
    ASSERT_TRUE(writer && watcher);
    const auto written = writer->write({{"text/uri-list", bytes_of("file:///tmp/pasted.bin\r\n")}});
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(watcher->sequence_number(), *written);
    // The writer's handle goes (a finished job): what it wrote stays served while the watcher holds on.
    writer.reset();
    ASSERT_TRUE(xclip_reads("text/uri-list", file("out")));
    EXPECT_EQ(contents(file("out")), bytes_of("file:///tmp/pasted.bin\r\n"));
    put(file("in"), bytes_of("copied by someone else"));
    xclip_owns(file("in"), "UTF8_STRING");
    ASSERT_TRUE(counts_a_change(*watcher, *written));
    EXPECT_GT(watcher->sequence_number(), *written);
}

TEST_F(X11ClipboardTest, NobodyOwningIsNoError) {
    const auto read = clipboard_->read("UTF8_STRING");
    ASSERT_TRUE(read);
    EXPECT_FALSE(*read);
    EXPECT_TRUE(clipboard_->formats()->empty());
}

TEST_F(X11ClipboardTest, AnOwnerThatNeverAnswersIsBusy) {
    Display* silent = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(silent, nullptr);
    const Window window = XCreateSimpleWindow(silent, DefaultRootWindow(silent), 0, 0, 1, 1, 0, 0, 0);
    const std::uint32_t before = clipboard_->sequence_number();
    XSetSelectionOwner(silent, XInternAtom(silent, "CLIPBOARD", False), window, CurrentTime);
    XSync(silent, False);
    ASSERT_TRUE(counts_a_change(*clipboard_, before));
    const auto read = clipboard_->read("UTF8_STRING");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message(), kClipboardBusy);
    XCloseDisplay(silent);
}

// Another client's copy made while a new clipboard's thread is still starting is counted all the same.
TEST_F(X11ClipboardTest, ACopyAsTheClipboardOpensIsCounted) {
    x11::DisplayPtr other = x11::open_display();
    ASSERT_TRUE(other);
    const Window windows[2] = {XCreateSimpleWindow(other.get(), DefaultRootWindow(other.get()), 0, 0, 1, 1, 0, 0, 0),
                               XCreateSimpleWindow(other.get(), DefaultRootWindow(other.get()), 0, 0, 1, 1, 0, 0, 0)};
    const Atom selection = XInternAtom(other.get(), "CLIPBOARD", False);
    for (int copy = 0; copy < 100; ++copy) {
        auto opened = open_x11_clipboard();
        ASSERT_TRUE(opened) << opened.error().message();
        const std::uint32_t before = (*opened)->sequence_number();
        XSetSelectionOwner(other.get(), selection, windows[copy % 2], CurrentTime);
        XSync(other.get(), False);
        ASSERT_TRUE(counts_a_change(**opened, before)) << "copy " << copy;
    }
}

}  // namespace
}  // namespace quillmarsh::platform
