// The WebKitGTK view under a private Xvfb, with a page served on loopback.

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "quillmarsh/local_backend/test_authority.hpp"
#include "quillmarsh/platform/main_window.hpp"
#include "quillmarsh/platform/script_socket.hpp"
#include "quillmarsh/platform/web_view.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "tls_page_server.hpp"

namespace quillmarsh::platform::webview {
namespace {

constexpr const char* kPage = R"(<!doctype html>
<html><head><meta charset="utf-8"></head>
<body style="margin:0;background:transparent">
<div id="panel" style="position:absolute;left:0;top:0;width:100px;height:50px;background:#f00"></div>
<input id="field" style="position:absolute;left:0;top:60px;width:100px;height:20px;border:0">
<a id="out" href="http://127.0.0.2:8080/elsewhere">elsewhere</a>
<script>
window.keys = [];
window.clicks = 0;
addEventListener("keydown", e => keys.push(e.code));
addEventListener("mousedown", () => clicks++);
const send = t => window.webkit.messageHandlers.quillmarsh.postMessage(t);
addEventListener("message", e => send(JSON.stringify({echo: e.data})));
send(JSON.stringify({type: "ready"}));
</script></body></html>)";

// Serves the page for every request on a loopback port.
class PageServer {
public:
    explicit PageServer(std::string page = kPage) : page_(std::move(page)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~PageServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        while (!stop_) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            (void)::recv(client, buffer, sizeof buffer, 0);
            const std::string& body = page_;
            const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                                      std::to_string(body.size()) + "\r\n\r\n" + body;
            (void)::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(client);
        }
    }
    std::string page_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The X window of a realized widget; gdkx.h's X macros stay out of this file.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow*);
unsigned long x_window_of(GtkWidget* widget) { return gdk_x11_window_get_xid(gtk_widget_get_window(widget)); }

struct Recorder final : WebViewEvents {
    std::string origin;
    bool allow_every_navigation = false;
    std::vector<std::pair<std::string, std::string>> messages;
    std::vector<std::string> handed;
    std::vector<std::string> failures;
    int hotkeys = 0;
    void message(std::string_view source, std::string_view text) override { messages.emplace_back(source, text); }
    bool navigation_allowed(std::string_view uri) override {
        return allow_every_navigation || uri == "about:blank" || uri.substr(0, origin.size() + 1) == origin + "/";
    }
    void handed_out(std::string_view uri) override { handed.emplace_back(uri); }
    void failed(const std::string& reason) override { failures.push_back(reason); }
    bool key_press(const PageKey& key) override {
        const bool hotkey = key.x_keycode == 39 && key.ctrl && key.alt && key.shift;  // S
        if (hotkey && !key.repeat) ++hotkeys;
        return hotkey;
    }
    bool heard(std::string_view text) const {
        for (const auto& [source, body] : messages)
            if (body.find(text) != std::string::npos) return true;
        return false;
    }
};

// A view over the page in the overlay a subclass makes, with the helpers that drive it.
class PageFixture : public ::testing::Test {
protected:
    // Starts the display; the subclass then makes its window and calls start_view.
    void start_display() {
        xvfb_.emplace(test_support::Xvfb::start(640, 480));
        ASSERT_TRUE(*xvfb_);
        ::setenv("DISPLAY", (*xvfb_)->display().c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        recorder_.origin = server_.origin();
    }
    void start_view(void* overlay) {
        auto folder = default_data_folder();
        ASSERT_TRUE(folder);
        auto view = create_web_view(overlay, {.url = server_.origin() + "/page", .data_folder = *folder}, recorder_);
        ASSERT_TRUE(view) << view.error().message();
        view_ = std::move(*view);
        ASSERT_TRUE(pump([&] { return !recorder_.messages.empty(); }));
        EXPECT_TRUE(std::filesystem::is_directory(*folder));
    }
    void TearDown() override {
        view_.reset();
        close_window();
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }
    virtual void close_window() = 0;

    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = quillmarsh::testing::kEventDeadline) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void settle(std::chrono::milliseconds time) {
        pump([] { return false; }, time);
    }
    std::string eval(const std::string& script) {
        std::optional<std::string> result;
        bool done = false;
        view_->run_script(script, [&](std::optional<std::string> r) {
            result = std::move(r);
            done = true;
        });
        EXPECT_TRUE(pump([&] { return done; }));
        return result.value_or("<threw>");
    }
    test_support::XTestDriver& driver() {
        if (!driver_) driver_ = test_support::XTestDriver::open((*xvfb_)->display());
        return *driver_;
    }
    void click(int x, int y) {
        driver().move_to(x, y);
        driver().button(1, true);
        driver().button(1, false);
    }
    void key(const std::string& name, bool press) { driver().key(name, press); }
    void type(const std::string& names) {
        for (char c : names) driver().tap(std::string(1, c));
    }
    void hot_key_s() {
        for (const char* name : {"Control_L", "Alt_L", "Shift_L"}) key(name, true);
        key("s", true);
        key("s", true);  // auto-repeat
        key("s", false);
        for (const char* name : {"Control_L", "Alt_L", "Shift_L"}) key(name, false);
    }

    std::optional<std::optional<test_support::Xvfb>> xvfb_;
    std::optional<test_support::XTestDriver> driver_;
    testing::TempDir home_;
    PageServer server_;
    Recorder recorder_;
    std::unique_ptr<WebView> view_;
};

// The view in a plain window over a widget that counts its clicks.
class WebViewTest : public PageFixture {
protected:
    void SetUp() override {
        start_display();
        if (HasFatalFailure()) return;
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 640, 480);
        gtk_window_move(GTK_WINDOW(window_), 0, 0);
        overlay_ = gtk_overlay_new();
        GtkWidget* overlay = overlay_;
        gtk_container_add(GTK_CONTAINER(window_), overlay);
        // The video's stand-in below the view.
        GtkWidget* below = gtk_event_box_new();
        g_signal_connect(below, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) {
                             ++*static_cast<int*>(data);
                             return TRUE;
                         }),
                         &clicks_below_);
        gtk_container_add(GTK_CONTAINER(overlay), below);
        gtk_widget_show_all(window_);
        start_view(overlay);
    }
    void close_window() override {
        if (window_) gtk_widget_destroy(window_);
    }

    GtkWidget* window_ = nullptr;
    GtkWidget* overlay_ = nullptr;
    int clicks_below_ = 0;
};

TEST_F(WebViewTest, PageAnnouncesItselfWithItsOriginAndPostsMakeTheRoundTrip) {
    EXPECT_EQ(recorder_.messages[0].first, server_.origin() + "/page");
    EXPECT_EQ(recorder_.messages[0].second, R"({"type":"ready"})");
    view_->post_json(R"({"type":"notice","text":"\")}); x(\"</script>"})");
    ASSERT_TRUE(pump([&] { return recorder_.heard("echo"); }));
    EXPECT_EQ(recorder_.messages.back().second, R"({"echo":{"type":"notice","text":"\")}); x(\"</script>"}})");
    // An object post never comes through; the string after it does.
    eval(R"(send({type: "object"}); send("after"); 1)");
    ASSERT_TRUE(pump([&] { return recorder_.heard("after"); }));
    EXPECT_FALSE(recorder_.heard("object"));
    EXPECT_EQ(eval("1 + 1"), "2");
    // Script dialogs are refused without showing anything.
    EXPECT_EQ(eval("alert('x'); confirm('leave?')"), "false");
    EXPECT_TRUE(recorder_.failures.empty());
}

TEST_F(WebViewTest, ForeignLinkIsCancelledAndHandedOut) {
    eval("document.getElementById('out').click(); 0");
    ASSERT_TRUE(pump([&] { return !recorder_.handed.empty(); }));
    EXPECT_EQ(recorder_.handed[0], "http://127.0.0.2:8080/elsewhere");
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(view_->uri(), server_.origin() + "/page");
    EXPECT_EQ(eval("window.clicks"), "0");  // still the same page
    EXPECT_TRUE(recorder_.failures.empty());
}

TEST_F(WebViewTest, KilledWebProcessFallsBack) {
    // The web process is a child of this one.
    int killed = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid, name, state;
        long parent = 0;
        if (!(stat >> pid >> name >> state >> parent) || parent != ::getpid()) continue;
        if (name.find("WebKitWebProces") == std::string::npos) continue;
        ::kill(std::stoi(pid), SIGKILL);
        ++killed;
    }
    ASSERT_GT(killed, 0);
    ASSERT_TRUE(pump([&] { return !recorder_.failures.empty(); }));
    EXPECT_EQ(recorder_.failures[0], "the web view's process failed (1)");
}

TEST_F(WebViewTest, HotKeyNeverReachesThePage) {
    view_->set_regions({Regions::Kind::WholeWindow, {}});
    view_->focus();
    driver().focus(x_window_of(window_));
    settle(std::chrono::milliseconds(300));
    hot_key_s();
    type("a");
    ASSERT_TRUE(pump([&] { return eval("keys.includes('KeyA')") == "true"; }));
    EXPECT_EQ(eval("keys.includes('KeyS')"), "false");
    EXPECT_EQ(recorder_.hotkeys, 1);
}

TEST_F(WebViewTest, ClicksOutsideTheRegionsReachTheWidgetBelow) {
    view_->set_regions({Regions::Kind::Rects, {{0, 0, 100, 50}}});
    settle(std::chrono::milliseconds(300));
    click(300, 200);
    ASSERT_TRUE(pump([&] { return clicks_below_ == 1; }));
    click(20, 20);
    ASSERT_TRUE(pump([&] { return eval("window.clicks") == "1"; }));
    EXPECT_EQ(clicks_below_, 1);
    // Hidden, the view takes nothing.
    view_->set_regions({Regions::Kind::Hidden, {}});
    settle(std::chrono::milliseconds(100));
    click(20, 20);
    ASSERT_TRUE(pump([&] { return clicks_below_ == 2; }));
}

// The view in the session window: keys go to whichever of the two holds the focus.
class WindowKeysTest : public PageFixture, private window::SurfacePainter {
protected:
    void SetUp() override {
        start_display();
        if (HasFatalFailure()) return;
        auto made = window::GtkMainWindow::create({.width = 640, .height = 480}, *this,
                                                  [this](const window::WindowEvent& e) {
                                                      if (const auto* k = std::get_if<window::event::Key>(&e))
                                                          session_keys_.push_back(*k);
                                                      if (std::holds_alternative<window::event::PointerButton>(e))
                                                          ++session_buttons_;
                                                  });
        ASSERT_TRUE(made) << made.error().message();
        window_ = std::move(*made);
        start_view(window_->overlay_container());
        if (HasFatalFailure()) return;
        // The panel and the field take input; the rest is the video's.
        view_->set_regions({Regions::Kind::Rects, {{0, 0, 120, 90}}});
        driver().focus(window_->x_window());
        settle(std::chrono::milliseconds(300));
        origin_ = driver().origin(window_->x_window());
    }
    void close_window() override { window_.reset(); }

    void paint_gl(unsigned, std::uint32_t, std::uint32_t) override {}
    void release_gl() override {}
    const window::BgraImage* paint_cairo(std::uint32_t, std::uint32_t) override { return nullptr; }

    void click_at(int x, int y) { click(origin_.first + x, origin_.second + y); }
    // Whether the session heard a press or a release of the key with this X keycode.
    bool session_heard(std::uint32_t keycode, bool pressed) const {
        return std::ranges::any_of(session_keys_, [&](const window::event::Key& k) {
            return k.hardware_code == keycode && k.pressed == pressed;
        });
    }

    std::unique_ptr<window::GtkMainWindow> window_;
    std::vector<window::event::Key> session_keys_;
    int session_buttons_ = 0;
    std::pair<int, int> origin_;
};

TEST_F(WindowKeysTest, TypingIntoAFieldReachesThePageAndNotTheSession) {
    type("x");  // the video holds the focus: the session hears it
    ASSERT_TRUE(pump([&] { return session_heard(53, false); }));
    EXPECT_EQ(eval("keys.length"), "0");
    EXPECT_TRUE(window_->has_focus());

    session_keys_.clear();
    click_at(50, 70);
    ASSERT_TRUE(pump([&] { return eval("document.activeElement.id") == "\"field\""; }));
    EXPECT_FALSE(window_->has_focus());
    EXPECT_EQ(session_buttons_, 0);
    type("480");
    ASSERT_TRUE(pump([&] { return eval("document.getElementById('field').value") == "\"480\""; }));
    // A hot key is taken once ahead of the page and never reaches it, nor the session as keys.
    hot_key_s();
    type("a");
    ASSERT_TRUE(pump([&] { return eval("keys.includes('KeyA')") == "true"; }));
    EXPECT_EQ(eval("keys.includes('KeyS')"), "false");
    EXPECT_EQ(recorder_.hotkeys, 1);
    EXPECT_TRUE(session_keys_.empty());

    // A click on the video does not reach the page; the session answers it by taking the focus back.
    click_at(400, 300);
    window_->focus();
    settle(std::chrono::milliseconds(100));
    EXPECT_TRUE(window_->has_focus());
    type("b");
    ASSERT_TRUE(pump([&] { return session_heard(56, true) && session_heard(56, false); }));
    EXPECT_EQ(eval("keys.includes('KeyB')"), "false");
    EXPECT_EQ(eval("document.getElementById('field').value"), "\"480a\"");
}

TEST_F(WindowKeysTest, ReleaseOfAKeyTheSessionSawDownStillReachesItAfterThePageTookTheFocus) {
    key("b", true);
    ASSERT_TRUE(pump([&] { return session_heard(56, true); }));
    view_->focus();
    settle(std::chrono::milliseconds(100));
    key("b", false);
    ASSERT_TRUE(pump([&] { return session_heard(56, false); }));
    // The next press is the page's.
    type("c");
    ASSERT_TRUE(pump([&] { return eval("keys.includes('KeyC')") == "true"; }));
    EXPECT_FALSE(session_heard(54, true));
}

// A loopback port nobody listens on.
std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST_F(WebViewTest, FirstLoadThatFailsFallsBack) {
    Recorder other;
    other.origin = "http://127.0.0.1:" + std::to_string(closed_port());
    auto view = create_web_view(overlay_, {.url = other.origin + "/native-ui", .data_folder = *default_data_folder()}, other);
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return !other.failures.empty(); }));
    EXPECT_EQ(other.failures[0], "the page did not load (web error 12)");
    EXPECT_TRUE(other.messages.empty());
}

// A window that draws a stream's pictures on a loaded machine always has a redraw due: the page still loads.
TEST_F(WebViewTest, PageLoadsInAWindowThatIsAlwaysRedrawing) {
    const guint busy = g_idle_add_full(GDK_PRIORITY_REDRAW, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
    Recorder second;
    second.origin = server_.origin();
    auto view = create_web_view(overlay_, {.url = server_.origin() + "/page", .data_folder = *default_data_folder()}, second);
    ASSERT_TRUE(view);
    EXPECT_TRUE(pump([&] { return second.heard("ready"); }));
    g_source_remove(busy);
    EXPECT_TRUE(second.failures.empty());
}

// The build's extra root (here the development authority, as test and demo builds have it) vouches for
// the configured page alone: a certificate it signed loads only where it names the page's host.
TEST_F(WebViewTest, ExtraRootVouchesOnlyForACertificateThatNamesTheConfiguredHost) {
    auto development = local_backend::development_authority();
    auto stranger = local_backend::make_test_authority();
    ASSERT_TRUE(development && stranger);
    struct Case {
        const char* what;
        const char* address;
        const local_backend::TestAuthority& leaf;  // names 127.0.0.1, ::1 and localhost
        bool loads;
    };
    const Case cases[] = {
        {"another host", "127.0.0.2", *development, false},
        {"another authority", "127.0.0.1", *stranger, false},
        {"its own host", "127.0.0.1", *development, true},
    };
    for (const Case& c : cases) {
        TlsPageServer server({.address = c.address, .certificate_pem = c.leaf.server_certificate_pem,
                              .key_pem = c.leaf.server_key_pem, .page = kPage});
        ASSERT_FALSE(server.origin().empty()) << c.what;
        Recorder recorder;
        recorder.origin = server.origin();
        auto view = create_web_view(overlay_, {.url = server.origin() + "/page", .data_folder = *default_data_folder(),
                                               .extra_root_pem = development->ca_pem}, recorder);
        ASSERT_TRUE(view);
        ASSERT_TRUE(pump([&] { return recorder.heard("ready") || !recorder.failures.empty(); })) << c.what;
        EXPECT_EQ(recorder.heard("ready"), c.loads) << c.what;
        EXPECT_EQ(recorder.failures.empty(), c.loads) << c.what;
        if (!c.loads) {
            ASSERT_EQ(recorder.failures.size(), 1u) << c.what;
            EXPECT_EQ(recorder.failures[0], "the page did not load (web error 5)") << c.what;
            EXPECT_EQ(server.answered(), 0) << c.what;
        }
    }
}

// A certificate the same root signed for the same host, at another port the page sends the view to,
// is no longer the configured page's: the view's own navigation rule lets everything through here.
TEST_F(WebViewTest, ExtraRootDoesNotVouchForAnotherPortOfTheConfiguredHost) {
    auto configured_leaf = local_backend::development_authority();
    auto other_leaf = local_backend::development_authority();
    ASSERT_TRUE(configured_leaf && other_leaf);
    TlsPageServer elsewhere({.certificate_pem = other_leaf->server_certificate_pem,
                             .key_pem = other_leaf->server_key_pem, .page = kPage});
    TlsPageServer configured({.certificate_pem = configured_leaf->server_certificate_pem,
                              .key_pem = configured_leaf->server_key_pem, .redirect_to = elsewhere.origin() + "/page"});
    ASSERT_FALSE(elsewhere.origin().empty() || configured.origin().empty());
    // The test builds' authority file this time, as QUILLMARSH_TEST_CA_FILE names it.
    const auto authority_file = home_ / "test-ca.pem";
    std::ofstream(authority_file) << configured_leaf->ca_pem;
    Recorder recorder;
    recorder.allow_every_navigation = true;
    auto view = create_web_view(overlay_, {.url = configured.origin() + "/page", .data_folder = *default_data_folder(),
                                           .test_ca_file = authority_file.string()}, recorder);
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return recorder.heard("ready") || !recorder.failures.empty(); }));
    EXPECT_FALSE(recorder.heard("ready"));
    EXPECT_EQ(configured.answered(), 1);  // the configured origin itself was trusted
    EXPECT_EQ(elsewhere.answered(), 0);
}

// Navigations the page starts on its own, and a foreign iframe, are refused without a word; a link
// the user clicks goes to the system's browser.
TEST_F(WebViewTest, OnlyTheUsersOwnClickHandsANavigationOut) {
    PageServer pages(R"(<!doctype html>
<html><body style="margin:0">
<a id="clicked" href="http://127.0.0.2:8080/clicked" style="display:block;position:absolute;left:0;top:0;width:300px;height:150px">x</a>
<a id="scripted" href="http://127.0.0.2:8080/scripted">x</a>
<a id="popup" href="http://127.0.0.2:8080/popup" target="_blank">x</a>
<iframe src="http://127.0.0.2:8080/framed" style="position:absolute;left:0;top:200px"></iframe>
<script>
addEventListener("load", () => {
  document.getElementById("scripted").click();
  document.getElementById("popup").click();
  window.open("http://127.0.0.2:8080/opened");
  window.webkit.messageHandlers.quillmarsh.postMessage("ready");
});
</script></body></html>)");
    Recorder recorder;
    recorder.origin = pages.origin();
    auto view = create_web_view(overlay_, {.url = pages.origin() + "/page", .data_folder = *default_data_folder()}, recorder);
    ASSERT_TRUE(view);
    ASSERT_TRUE(pump([&] { return recorder.heard("ready"); }));
    (*view)->set_regions({Regions::Kind::WholeWindow, {}});
    settle(std::chrono::milliseconds(300));
    click(100, 60);
    ASSERT_TRUE(pump([&] { return !recorder.handed.empty(); }));
    settle(std::chrono::milliseconds(200));
    EXPECT_EQ(recorder.handed, std::vector<std::string>{"http://127.0.0.2:8080/clicked"});
    EXPECT_EQ((*view)->uri(), pages.origin() + "/page");
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(WebViewTest, ScriptSocketRunsEachLineInThePage) {
    const std::string path = (home_.path() / "ui.sock").string();
    auto socket = ScriptSocket::listen(path, *view_);
    ASSERT_TRUE(socket) << socket.error().message();
    std::string answers;
    std::atomic<bool> done{false};
    std::thread client([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const std::string lines = "1 + 2\nJSON.parse(JSON.stringify(document.getElementById('panel').getBoundingClientRect()))\nnoSuchName\n";
            (void)::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
            char buffer[1024];
            while (std::count(answers.begin(), answers.end(), '\n') < 3) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                answers.append(buffer, static_cast<std::size_t>(n));
            }
        }
        ::close(fd);
        done = true;
    });
    const bool finished = pump([&] { return done.load(); });
    client.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(answers.substr(0, answers.find('\n')), "3");
    EXPECT_NE(answers.find(R"("width":100)"), std::string::npos) << answers;
    EXPECT_TRUE(answers.ends_with("null\n")) << answers;
}

}  // namespace
}  // namespace quillmarsh::platform::webview

// The leak suppressions for WebKit and GLib come with the window library this test links.
