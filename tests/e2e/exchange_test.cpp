// Clipboard exchange end to end: quillmarsh-host on one private Xvfb and quillmarsh-client's session
// window on another, paired through the local backend. Text copied with xclip on either display
// appears on the other while the session window is active; files copied on one side reach the other's
// Downloads/Quillmarsh through the paste shortcut and the interface page's Receive.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/test_support/page_socket.hpp"
#include "quillmarsh/test_support/private_network.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "part_files.hpp"
#include "session_window_fixture.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;

// What `display`'s clipboard holds as `target`, read by another client; empty when nothing.
std::string clipboard_text(const std::string& display, const std::string& target = "UTF8_STRING") {
    const std::string command = "DISPLAY=" + display + " timeout 5 xclip -selection clipboard -t " + target + " -o 2>/dev/null";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// xclip owns `display`'s clipboard with the text until another client takes it.
bool copy_text(const std::string& display, const std::string& text) {
    const std::string command = "printf %s '" + text + "' | DISPLAY=" + display + " xclip -selection clipboard -i >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// xclip owns `display`'s clipboard with `file` as the one copied file.
bool copy_file(const std::string& display, const std::filesystem::path& file) {
    const std::string command = fmt::format("printf 'file://{}\\r\\n' | DISPLAY={} xclip -selection clipboard -t text/uri-list -i",
                                            file.string(), display);
    return std::system(command.c_str()) == 0;
}

// A file of `size` bytes that differ along it.
void write_pattern(const std::filesystem::path& path, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
    std::ofstream(path, std::ios::binary) << bytes;
}

// Read in large blocks: a 64 MiB file taken a character at a time costs tens of seconds under ASan.
std::string file_digest(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> block(1 << 20);
    crypto::Sha256Stream digest;
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
        digest.update(crypto::as_bytes(std::string_view(block.data(), static_cast<std::size_t>(in.gcount()))));
    }
    return crypto::hex(digest.digest());
}

std::string listing(const std::filesystem::path& folder) {
    std::string out;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
        out += entry.path().string() + (entry.is_directory() ? "/" : " " + std::to_string(entry.file_size(error)) + " " + file_digest(entry.path())) + "\n";
    return out;
}

// The paths of the `text/uri-list` on `display`'s clipboard.
std::vector<std::filesystem::path> clipboard_files(const std::string& display) {
    std::vector<std::filesystem::path> paths;
    std::istringstream lines(clipboard_text(display, "text/uri-list"));
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with("file://")) paths.emplace_back(line.substr(7));
    }
    return paths;
}

class ExchangeTest : public test_support::SessionWindowTest {
protected:
    // The client's window once its interface page is ready and says connected; 0 when that does not come.
    unsigned long page_window(test_support::SessionWindowClient& client) {
        return client.wait_for_window([&](unsigned long) {
            return client_log().find("session interface ready (") != std::string::npos &&
                   ask_page("document.getElementById('state-text').textContent") == R"("connected")";
        });
    }
};

TEST_F(ExchangeTest, TextCopiedOnEitherDisplayAppearsOnTheOther) {
    ASSERT_TRUE(start_host_display());
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    auto client = start_client(link);
    const unsigned long window =
        client.wait_for_window([&](unsigned long) { return client_log().find("first frame on screen") != std::string::npos; });
    ASSERT_NE(window, 0u) << client.output() << client_log();
    // No window manager here: the test gives the session window the keyboard focus itself.
    const std::string focus = fmt::format("DISPLAY={} xdotool windowfocus --sync {} >/dev/null 2>&1", xvfb->display(), window);
    ASSERT_EQ(std::system(focus.c_str()), 0);

    // The viewer's clipboard starts empty, so its first copy is the content sync began with: it stays
    // here. The host's copy after it comes here in a pass that has seen the first one.
    ASSERT_TRUE(copy_text(xvfb->display(), "copied first on the viewer"));
    ASSERT_TRUE(copy_text(host_display->display(), "copied on the host"));
    EXPECT_TRUE(client.wait_until([&] { return clipboard_text(xvfb->display()) == "copied on the host"; }))
        << client.output() << client_log() << host_log();
    EXPECT_NE(client_log().find("clipboard: host \u2192 here (text)"), std::string::npos) << client_log();
    EXPECT_EQ(test_support::occurrences(client_log(), "clipboard: here \u2192 host"), 0u) << client_log();

    ASSERT_TRUE(copy_text(xvfb->display(), "copied on the viewer"));
    EXPECT_TRUE(client.wait_until([&] { return clipboard_text(host_display->display()) == "copied on the viewer"; }))
        << client.output() << client_log() << host_log();
    // The first copy again is a new text now, and goes too.
    ASSERT_TRUE(copy_text(xvfb->display(), "copied first on the viewer"));
    EXPECT_TRUE(client.wait_until([&] { return clipboard_text(host_display->display()) == "copied first on the viewer"; }))
        << client.output() << client_log() << host_log();
    EXPECT_EQ(test_support::occurrences(client_log(), "clipboard: here \u2192 host (text)"), 2u) << client_log();

    client.kill();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
}

// The host goes away; the ended session stays in the window, and a pull of the host's clipboard asked
// for from the page after that is refused as for a host without the exchange, without a request.
TEST_F(ExchangeTest, AClipboardPullAfterTheSessionEndedSaysTheHostCannotTransfer) {
    constexpr std::string_view kUnavailable = "Update the host to 0.1.8 or newer to transfer text and files.";
    ASSERT_TRUE(start_host_display());
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";
    auto client = start_client(link, page_environment());
    const unsigned long window = page_window(client);
    ASSERT_NE(window, 0u) << client.output() << client_log();

    ASSERT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
    ASSERT_TRUE(client.wait_until([&] { return client_log().find("clipboard sync stopped: session ended") != std::string::npos; }))
        << client.output() << client_log() << host_log();
    EXPECT_EQ(client_log().find(kUnavailable), std::string::npos) << client_log();
    ASSERT_EQ(ask_page("(action('receiveClipboard'), true)"), "true");
    EXPECT_TRUE(client.wait_until([&] {
        return ask_page("document.getElementById('transfer-status').textContent") == "\"" + std::string(kUnavailable) + "\"";
    }))
        << ask_page("document.getElementById('transfer-status').textContent").value_or("(no answer)")
        << client_log();
    EXPECT_NE(client_log().find(kUnavailable), std::string::npos) << client_log();

    client.kill();
}

// Both programs share the test's HOME, so both Downloads/Quillmarsh folders are one: the files differ by
// name. The download from the host meets a queueing blip on the path and still ends at the sender's pace.
TEST_F(ExchangeTest, FilesPastedHereAndReceivedFromTheHostLandInDownloads) {
    constexpr std::size_t kFileSize = 64 * 1024 * 1024;
    ASSERT_TRUE(start_host_display());
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    auto client = start_client(link, page_environment());
    const unsigned long window = page_window(client);
    ASSERT_NE(window, 0u) << client.output() << client_log();
    const std::string focus = fmt::format("DISPLAY={} xdotool windowfocus --sync {} >/dev/null 2>&1", xvfb->display(), window);
    ASSERT_EQ(std::system(focus.c_str()), 0);
    const auto downloads = folder.path() / "Downloads" / "Quillmarsh";
    std::filesystem::create_directories(folder.path() / "sent");

    // Copied here, Ctrl+V in the session window: the host saves it.
    const auto pasted = folder.path() / "sent" / "from-viewer.bin";
    write_pattern(pasted, kFileSize);
    const std::string pasted_digest = file_digest(pasted);
    ASSERT_TRUE(copy_file(xvfb->display(), pasted));
    const std::string paste = fmt::format("DISPLAY={} xdotool key --window {} ctrl+v >/dev/null 2>&1", xvfb->display(), window);
    ASSERT_EQ(std::system(paste.c_str()), 0);
    EXPECT_TRUE(test_support::arrives_while_moving(client, downloads, [&] {
        return std::filesystem::exists(downloads / "from-viewer.bin") && test_support::no_part_files(downloads) &&
               file_digest(downloads / "from-viewer.bin") == pasted_digest;
    }))
        << listing(downloads) << pasted_digest << "\n" << client.output() << client_log() << host_log();
    // The host's clipboard keeps the pasted file for its own Ctrl+V.
    EXPECT_TRUE(client.wait_until(
        [&] {
            const auto listed = clipboard_files(host_display->display());
            return listed.size() == 1 && listed[0].filename() == "from-viewer.bin" && std::filesystem::exists(listed[0]);
        },
        15s))
        << clipboard_text(host_display->display(), "TARGETS") << host_log();
    // The host offers what its clipboard holds, the pasted file too; only Receive would bring it back.
    EXPECT_TRUE(test_support::eventually([&] {
        return ask_page("document.getElementById('remote-files').textContent.includes('from-viewer.bin')") == "true";
    }))
        << client_log() << host_log();

    // Copied on the host, Receive in the interface: it is saved here.
    const auto offered = folder.path() / "sent" / "from-host.bin";
    write_pattern(offered, kFileSize + 1);
    const std::string offered_digest = file_digest(offered);
    ASSERT_TRUE(copy_file(host_display->display(), offered));
    ASSERT_TRUE(test_support::eventually(
        [&] {
            return ask_page("document.getElementById('remote-files').textContent.includes('from-host.bin')") == "true" &&
                   ask_page("(document.getElementById('transfer-status').textContent || '')"
                            ".startsWith('1 file copied on the remote computer.')") == "true";
        }))
        << client_log() << host_log();
    EXPECT_EQ(ask_page("document.getElementById('remote-files').textContent.includes('from-viewer.bin')"), "false");
    const auto click_at = [&](int x, int y) { return test_support::click_in_window(xvfb->display(), window, x, y); };
    const auto receive = test_support::menu_item_centre(page_socket, "menu-files", "btn-receive-all", click_at);
    ASSERT_TRUE(receive);
    ASSERT_TRUE(test_support::click_in_window(xvfb->display(), window, receive->first, receive->second));
    ASSERT_TRUE(test_support::eventually([&] { return test_support::bytes_in_part_files(downloads) > 0; })) << listing(downloads) << client_log();
    // A queueing blip: the link drops to 8 Mbit/s while 4 MiB of the download go through.
    ASSERT_TRUE(test_support::limit_private_rate("8mbit"));
    const std::uintmax_t before_blip = test_support::bytes_in_part_files(downloads);
    const bool carried = test_support::eventually([&] { return test_support::bytes_in_part_files(downloads) >= before_blip + 4 * 1024 * 1024; });
    test_support::clear_private_path();
    EXPECT_TRUE(carried) << listing(downloads) << host_log();
    EXPECT_TRUE(test_support::arrives_while_moving(client, downloads, [&] {
        return std::filesystem::exists(downloads / "from-host.bin") && test_support::no_part_files(downloads) &&
               file_digest(downloads / "from-host.bin") == offered_digest;
    }))
        << listing(downloads) << offered_digest << "\n" << client.output() << client_log() << host_log();
    EXPECT_FALSE(std::filesystem::exists(downloads / "from-viewer (2).bin")) << listing(downloads);

    client.kill();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
}

// Without the interface page the window's shell still runs: Ctrl+V sends the file copied here.
TEST_F(ExchangeTest, ThePasteShortcutWithoutThePageSendsTheCopiedFile) {
    ASSERT_TRUE(start_host_display());
    auto host = start_host();
    ASSERT_TRUE(host);
    const std::string link = connect_link();
    ASSERT_FALSE(link.empty()) << "no connect link";

    auto client = start_client(link);
    const unsigned long window = client.wait_for_window([&](unsigned long) {
        const std::string log = client_log();
        return log.find("first frame on screen") != std::string::npos && log.find("session interface switched off") != std::string::npos;
    });
    ASSERT_NE(window, 0u) << client.output() << client_log();
    const std::string focus = fmt::format("DISPLAY={} xdotool windowfocus --sync {} >/dev/null 2>&1", xvfb->display(), window);
    ASSERT_EQ(std::system(focus.c_str()), 0);

    std::filesystem::create_directories(folder.path() / "sent");
    const auto pasted = folder.path() / "sent" / "without-page.bin";
    write_pattern(pasted, 1024 * 1024);
    const std::string pasted_digest = file_digest(pasted);
    ASSERT_TRUE(copy_file(xvfb->display(), pasted));
    const std::string paste = fmt::format("DISPLAY={} xdotool key --window {} ctrl+v >/dev/null 2>&1", xvfb->display(), window);
    ASSERT_EQ(std::system(paste.c_str()), 0);
    const auto downloads = folder.path() / "Downloads" / "Quillmarsh";
    EXPECT_TRUE(client.wait_until([&] {
        return std::filesystem::exists(downloads / "without-page.bin") && test_support::no_part_files(downloads) &&
               file_digest(downloads / "without-page.bin") == pasted_digest;
    }))
        << listing(downloads) << "\n" << client.output() << client_log() << host_log();

    client.kill();
    EXPECT_TRUE(test_support::eventually([&] { return test_support::set_host_stop_event(events.path()); }));
}

}  // namespace
}  // namespace quillmarsh
