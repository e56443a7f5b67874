// The session interface page as the local backend serves it, in the real web view under Xvfb, wired to
// a shell on fakes: it announces itself, shows what the shell posts and sends what its controls do.

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "quillmarsh/json/write.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/test_support/page_socket.hpp"
#include "quillmarsh/test_support/x_test_driver.hpp"
#include "quillmarsh/test_support/x_window_image.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "shell/shell_fakes.hpp"
#include "shell/web_view.hpp"
#include "win/webui/web_ui.hpp"

namespace quillmarsh::viewer::win::webui {
namespace {

using namespace std::chrono_literals;
using shell::testing::Calls;
using shell::testing::FakeExchange;
using shell::testing::FakeSession;
using shell::testing::FakeWindow;

extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow*);

class PageTest : public ::testing::Test {
protected:
    void SetUp() override {
        xvfb_.emplace(test_support::Xvfb::start(800, 600));
        ASSERT_TRUE(*xvfb_);
        ::setenv("DISPLAY", (*xvfb_)->display().c_str(), 1);
        ::setenv("XDG_DATA_HOME", home_.path().c_str(), 1);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        backend_ = local_backend::LocalBackend::start({.realtime = false}).value();
        ::setenv("QUILLMARSH_TEST_CA_FILE", backend_->ca_path().c_str(), 1);
        ::setenv("QUILLMARSH_TEST_UI_SOCKET", socket_path_.c_str(), 1);

        session_.exchange = exchange_;
        shell::ShellConfig config;
        config.computer_name = "Studio";
        config.page = shell::page_url_and_origin(backend_->origin() + "/native-ui");
        ASSERT_TRUE(config.page);
        config.settings = json::Value(json::Object{});
        config.write_settings = [](const settings::SavedEntry&) {};
        config.wall_clock_ms = [] { return std::uint64_t{1'700'000'000'000}; };
        shell_ = shell::ShellState::create(runtime_, session_, std::move(config));
        calls_.shell = &shell_;
        events_.emplace(shell_, window_ops_);
        shell_->set_view_size(800, 600, window_ops_);

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 800, 600);
        gtk_window_move(GTK_WINDOW(window_), 0, 0);
        GtkWidget* overlay = gtk_overlay_new();
        gtk_container_add(GTK_CONTAINER(window_), overlay);
        // The video's stand-in: all green.
        GtkWidget* video = gtk_drawing_area_new();
        g_signal_connect(video, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t* cr, gpointer) {
                             cairo_set_source_rgb(cr, 0, 1, 0);
                             cairo_paint(cr);
                             return FALSE;
                         }),
                         nullptr);
        gtk_container_add(GTK_CONTAINER(overlay), video);
        gtk_widget_show_all(window_);
        const auto page = shell::page_url_and_origin(backend_->origin() + "/native-ui");
        auto ui = WebUi::create(overlay, *page, *events_, window_ops_);
        ASSERT_TRUE(ui) << ui.error().message();
        ui_ = std::move(*ui);
    }
    void TearDown() override {
        ui_.reset();
        if (window_) gtk_widget_destroy(window_);
        for (int i = 0; i < 200 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    // Runs the window's loop, handing the shell's texts and regions to the view as the window would.
    bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = testing::kEventDeadline) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            shell_->check_interface_load(window_ops_);
            for (; posted_ < window_ops_.posted.size(); ++posted_) ui_->post_text(window_ops_.posted[posted_]);
            for (; regions_ < window_ops_.regions.size(); ++regions_) ui_->set_regions(window_ops_.regions[regions_]);
            if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Whether the page announced itself. The shell's clock stands still, so its 20 s before the native menu
    // never run out while a loaded machine starts the web process.
    bool page_loaded() {
        pump([&] { return shell_->ui_state() != shell::UiState::Kind::Loading; });
        return shell_->ui_state() == shell::UiState::Kind::Ready;
    }
    // A script's answer, asked from another thread while this one runs the loop.
    std::string page(const std::string& script) {
        std::string answer;
        std::atomic<bool> done{false};
        std::thread asker([&] {
            answer = test_support::ask_page(socket_path_, script, 10s).value_or("");
            done = true;
        });
        pump([&] { return done.load(); });
        asker.join();
        return answer;
    }
    std::string text_of(const std::string& id) { return page("document.getElementById('" + id + "').textContent"); }
    // A click where the page shows the element, once it is shown: the page lays an opened menu out before its
    // layout reaches the window's regions, and until then the window neither draws it nor takes a click there.
    bool click(const std::string& id) {
        const std::string where = "(r => r.width > 0 ? [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)] : null)"
                                  "(document.getElementById('" + id + "').getBoundingClientRect())";
        int x = 0, y = 0;
        const auto shown = [&] { return std::sscanf(page(where).c_str(), "[%d,%d]", &x, &y) == 2 && view_takes(x, y); };
        if (!pump(shown, 30s)) return false;
        // The view's new shape reaches the X server before the click does.
        gdk_display_sync(gdk_display_get_default());
        return test_support::click_in_window((*xvfb_)->display(), xid(), x, y);
    }
    // Whether the regions last handed to the view cover a point of the page (one page pixel a window pixel here).
    bool view_takes(int x, int y) const {
        if (regions_ == 0) return false;
        const shell::InterfaceRegions& applied = window_ops_.regions[regions_ - 1];
        if (applied.kind == shell::InterfaceRegions::Kind::WholeWindow) return true;
        return std::ranges::any_of(applied.rects, [&](const shell::WindowRect& r) {
            return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        });
    }
    bool open_menu(const std::string& id) {
        return page("document.getElementById('" + id + "-items').hidden") == "false" || click(id);
    }
    unsigned long xid() const { return gdk_x11_window_get_xid(gtk_widget_get_window(window_)); }
    std::string setting(const char* name) {
        const json::Value settings = shell_->settings();
        const json::Value* value = settings.find(name);
        return value ? json::to_text(*value) : "(none)";
    }

    std::optional<std::optional<test_support::Xvfb>> xvfb_;
    testing::TempDir home_;
    std::string socket_path_ = (home_.path() / "ui.sock").string();
    std::unique_ptr<local_backend::LocalBackend> backend_;
    runtime::VirtualClock clock_;
    runtime::Runtime runtime_{{.worker_threads = 0}};
    Calls calls_;
    FakeWindow window_ops_{calls_};
    FakeSession session_{calls_};
    std::shared_ptr<FakeExchange> exchange_ = std::make_shared<FakeExchange>(calls_);
    std::shared_ptr<shell::ShellState> shell_;
    std::optional<shell::WebViewEvents> events_;
    GtkWidget* window_ = nullptr;
    std::unique_ptr<WebUi> ui_;
    std::size_t posted_ = 0, regions_ = 0;
};

TEST_F(PageTest, PageSpeaksTheBridgeAndItsControlsAct) {
    // A certificate of the test authority is allowed, the page announces itself and lays itself out.
    ASSERT_TRUE(page_loaded());
    ASSERT_TRUE(pump([&] { return !window_ops_.regions.empty(); }));
    EXPECT_EQ(window_ops_.regions.back().kind, shell::InterfaceRegions::Kind::Rects);

    shell_->set_status(bridge::ConnectionState::Connected, std::nullopt, std::nullopt);
    ASSERT_TRUE(pump([&] { return text_of("state-text") == R"("connected")"; }));
    // Every notice shows, and the transfer record's status too.
    shell_->notify("info", "Resolution: 480p");
    EXPECT_TRUE(pump([&] { return text_of("notices").find("Resolution: 480p") != std::string::npos; }));
    shell_->post_transfer_notice("Saved 1 file to Downloads/Quillmarsh.", true);
    EXPECT_TRUE(pump([&] { return text_of("transfer-status") == R"("Saved 1 file to Downloads/Quillmarsh.")"; }));
    // Texts go in as text, never as markup.
    shell_->report_error("<b id=\"injected\">bold</b>");
    pump([] { return false; }, 300ms);
    EXPECT_EQ(page("document.getElementById('injected') === null"), "true");

    // A click on a control in its menu, where the page says it is, reaches the shell as its action.
    ASSERT_TRUE(click("menu-input"));
    ASSERT_TRUE(click("btn-release-keys"));
    EXPECT_TRUE(pump([&] { return calls_.count("release_held_keys") == 1; }));

    // The bar's colour in its region (its corner, clear of text), the video outside it.
    std::optional<test_support::WindowImage> image;
    const auto shows = [&](int px, int py, std::array<int, 3> rgb) {
        image = test_support::read_window_image((*xvfb_)->display(), xid());
        return image && image->at(px, py) == rgb;
    };
    int left = 0;
    ASSERT_EQ(std::sscanf(page("Math.round(document.getElementById('toolbar').getBoundingClientRect().left)").c_str(), "%d", &left), 1);
    EXPECT_TRUE(pump([&] { return shows(left + 2, 2, {32, 64, 160}); }, 3s));
    EXPECT_TRUE(pump([&] { return shows(400, 500, {0, 255, 0}); }, 3s));
}

// Every group of the bar, clicked as a user clicks: the menu opens, and its control reaches the shell.
TEST_F(PageTest, EachGroupOfTheBarReachesTheShell) {
    ASSERT_TRUE(page_loaded());
    const auto called = [&](std::string call) {
        const std::size_t before = calls_.count(call);
        return std::function<bool()>([&, call, before] { return calls_.count(call) > before; });
    };
    // The panel's region at its place (the style sheet's: stats at the right, settings at the left, under the bar).
    const auto region_at = [&](double x, double y) {
        return std::function<bool()>([&, x, y] {
            if (window_ops_.regions.empty()) return false;
            for (const auto& r : window_ops_.regions.back().rects)
                if (r.x == x && r.y == y) return true;
            return false;
        });
    };
    struct Row {
        const char* menu;  // empty: the control is on the bar itself
        const char* control;
        std::function<std::function<bool()>()> reached;  // made before the click
    };
    const std::vector<Row> rows{
        {"menu-connection", "btn-disconnect", [&] { return called("disconnect"); }},
        {"menu-connection", "btn-reconnect", [&] { return called("reconnect"); }},
        {"menu-display", "btn-fullscreen", [&] { return called("toggle_full_screen"); }},
        {"menu-display", "btn-zoom-in", [&] { return std::function<bool()>([&] { return shell_->view_state().zoom > 1.2; }); }},
        {"menu-display", "btn-zoom-out", [&] { return std::function<bool()>([&] { return shell_->view_state().zoom < 1.01; }); }},
        {"menu-display", "btn-pan-view", [&] { return std::function<bool()>([&] { return shell_->pan_view(); }); }},
        // The second click turns it off again.
        {"menu-display", "btn-pan-view", [&] { return std::function<bool()>([&] { return !shell_->pan_view(); }); }},
        {"menu-input", "btn-relative-mouse", [&] { return std::function<bool()>([&] { return setting("mouseMode") == R"("relative")"; }); }},
        {"menu-input", "btn-release-mouse", [&] { return called("release_mouse"); }},
        {"menu-sound", "btn-mute", [&] { return std::function<bool()>([&] { return setting("muted") == "true"; }); }},
        {"menu-files", "btn-choose-files", [&] { return called("choose_files"); }},
        {"", "btn-stats", [&] { return region_at(800 - 8 - 260, 40); }},
        {"", "btn-settings", [&] { return region_at(8, 40); }},
        {"menu-connection", "btn-close", [&] { return called("close_window"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.menu) + " " + row.control);
        const auto reached = row.reached();
        if (*row.menu) ASSERT_TRUE(open_menu(row.menu));
        ASSERT_TRUE(click(row.control));
        EXPECT_TRUE(pump(reached, 30s));
    }
    // The toggles show what the shell holds.
    for (const char* toggle : {"btn-mute", "btn-relative-mouse", "btn-stats", "btn-settings"})
        EXPECT_EQ(page(std::string("document.getElementById('") + toggle + "').getAttribute('aria-pressed')"), R"("true")") << toggle;
    EXPECT_EQ(page("document.getElementById('btn-pan-view').getAttribute('aria-pressed')"), R"("false")");

    // Escape on the page leaves pan view, and the hint that says so goes with it.
    ASSERT_TRUE(open_menu("menu-display"));
    ASSERT_TRUE(click("btn-pan-view"));
    ASSERT_TRUE(pump([&] { return shell_->pan_view() && page("document.getElementById('hint-pan').hidden") == "false"; }));
    auto keyboard = test_support::XTestDriver::open((*xvfb_)->display());
    ASSERT_TRUE(keyboard);
    ASSERT_TRUE(keyboard->tap("Escape"));
    EXPECT_TRUE(pump([&] { return !shell_->pan_view() && page("document.getElementById('hint-pan').hidden") == "true"; }));
}

// Each group of the settings panel, used as a person uses it (a click on a box; a choice picked from the
// keyboard once its list is closed again), reaches the shell as the setting's value.
TEST_F(PageTest, EachSettingsGroupReachesTheShell) {
    ASSERT_TRUE(page_loaded());
    // The page's regions in place first, so the window hands the click to the page.
    ASSERT_TRUE(pump([&] { return !window_ops_.regions.empty(); }));
    ASSERT_TRUE(click("btn-settings"));
    ASSERT_TRUE(pump([&] { return page("document.getElementById('settings').hidden") == "false"; }));
    auto keyboard = test_support::XTestDriver::open((*xvfb_)->display());
    ASSERT_TRUE(keyboard);
    struct Row {
        const char* control;
        const char* typed;  // keys typed with the choice list closed; empty: a click on a box
        const char* key;
        const char* value;
    };
    const std::vector<Row> rows{
        {"setting-resolution", "7", "resolution", "720"},
        {"setting-motion", "i", "motion", R"("instant")"},
        {"setting-matchWindow", "", "matchWindow", "true"},
        {"setting-mouseMode", "r", "mouseMode", R"("relative")"},
        {"setting-muteHost", "", "muteHost", "false"},
        {"setting-clipboardSync", "", "clipboardSync", "false"},
        {"setting-statsOverlay", "", "statsOverlay", "true"},
        {"setting-accent", "j", "accent", R"("jade")"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.control);
        ASSERT_EQ(page(std::string("document.getElementById('") + row.control + "').scrollIntoView({block: 'center'}) ?? true"), "true");
        ASSERT_TRUE(click(row.control));
        if (*row.typed) {
            ASSERT_TRUE(pump([&] { return page("document.activeElement.id") == std::string("\"") + row.control + "\""; }));
            // The list the click opened holds the keyboard until it has handled Escape.
            ASSERT_TRUE(keyboard->tap("Escape"));
            pump([] { return false; }, 300ms);
            for (const char* c = row.typed; *c; ++c) ASSERT_TRUE(keyboard->tap(std::string(1, *c)));
        }
        EXPECT_TRUE(pump([&] { return setting(row.key) == row.value; })) << setting(row.key);
    }
    // The statistics box shows the panel, at the right.
    EXPECT_EQ(page("document.getElementById('stats').hidden"), "false");
}

// The exchange's transfers as the web view shows them: a row each, in units, Cancel on the running one
// only; a finished row is dismissed by a click, and the panel closes by its own button.
TEST_F(PageTest, TransfersShowTheirRowsAndFinishedOnesGo) {
    ASSERT_TRUE(page_loaded());
    ASSERT_TRUE(pump([&] { return !window_ops_.regions.empty(); }));
    shell::ExchangeSnapshot snapshot{true, true, {}, 1, {}, 0};
    snapshot.transfers.push_back({.id = 1, .name = "film.mkv", .size = 12'000'000, .bytes = 3'000'000, .speed = 1.5e6,
                                  .direction = "send", .state = "active"});
    snapshot.transfers.push_back({.id = 2, .name = "notes.txt", .size = 2048, .bytes = 2048, .direction = "receive", .state = "done"});
    shell_->apply_transfer_snapshot(snapshot);
    const std::string details = "[...document.querySelectorAll('#transfer-list .transfer-detail')].map(d => d.textContent).join(' | ')";
    EXPECT_TRUE(pump([&] { return page(details) == "\"3.0 MB of 12 MB \u00b7 1.5 MB/s \u00b7 6 s left | Received \u00b7 2.0 KB\""; }))
        << page(details);
    EXPECT_EQ(page("[...document.querySelectorAll('#transfer-list button')].map(b => b.id).join(' ')"), R"("btn-cancel-1 btn-dismiss-2")");
    ASSERT_TRUE(click("btn-dismiss-2"));
    EXPECT_TRUE(pump([&] { return page("document.getElementById('transfer-2') === null") == "true"; }));
    ASSERT_TRUE(click("btn-close-transfers"));
    EXPECT_TRUE(pump([&] { return page("document.getElementById('transfers').hidden") == "true"; }));
}

}  // namespace
}  // namespace quillmarsh::viewer::win::webui

#if defined(QUILLMARSH_ADDRESS_SANITIZER)
// WebKit, its script engine, fontconfig, GLib and the session bus keep what they allocate until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libjavascriptcoregtk\nleak:libwebkit2gtk\nleak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libdbus-1.so\n";
}
#endif
