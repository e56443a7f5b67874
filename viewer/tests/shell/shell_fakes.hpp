#pragma once

// Fakes of what lies around the shell. Every call checks that the shell holds none of its locks and then
// calls back into the shell, which would deadlock if it did.

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "quillmarsh/runtime/runtime.hpp"
#include "shell/shell_state.hpp"

namespace quillmarsh::viewer::shell::testing {

struct Calls {
    std::shared_ptr<ShellState>* shell = nullptr;
    std::vector<std::string> log;
    void note(std::string call) {
        if (shell && *shell) {
            // Calling back with a lock held would deadlock: report it instead.
            if ((*shell)->holds_a_lock()) ADD_FAILURE() << call << " was called with a shell lock held";
            else (void)(*shell)->settings();
        }
        log.push_back(std::move(call));
    }
    std::size_t count(std::string_view call) const {
        std::size_t n = 0;
        for (const auto& c : log) n += c == call;
        return n;
    }
};

class FakeWindow final : public WindowOps {
public:
    explicit FakeWindow(Calls& calls) : calls_(calls) {}
    std::vector<std::string> posted;  // texts handed to the page
    std::vector<InterfaceRegions> regions;
    std::vector<std::pair<double, double>> pointers, wheels;

    void post_to_web_view(const std::string& text) override {
        calls_.note("post_to_web_view");
        posted.push_back(text);
    }
    void apply_interface_regions(const InterfaceRegions& r) override {
        calls_.note("apply_interface_regions");
        regions.push_back(r);
    }
    std::vector<std::optional<HandleState>> handles;
    void show_handle(const std::optional<HandleState>& h) override {
        calls_.note("show_handle");
        handles.push_back(h);
    }
    void animate_handle() override { calls_.note("animate_handle"); }
    void focus_stream() override { calls_.note("focus_stream"); }
    void focus_interface() override { calls_.note("focus_interface"); }
    void toggle_full_screen() override { calls_.note("toggle_full_screen"); }
    void show_native_menu() override { calls_.note("show_native_menu"); }
    void set_native_menu(bool on) override { calls_.note(on ? "set_native_menu on" : "set_native_menu off"); }
    void show_window(bool) override { calls_.note("show_window"); }
    void open_system_key_settings() override { calls_.note("open_system_key_settings"); }
    void close_window() override { calls_.note("close_window"); }
    void reconnect() override { calls_.note("reconnect"); }
    void open_external(const std::string& text) override { calls_.note("open_external " + text); }
    void open_update_window() override { calls_.note("open_update_window"); }
    std::vector<std::string> choose_files() override {
        calls_.note("choose_files");
        return {};
    }
    void release_held_keys() override { calls_.note("release_held_keys"); }
    void press_keys(const std::vector<std::string>&) override { calls_.note("press_keys"); }
    void release_mouse() override { calls_.note("release_mouse"); }
    void resync_held_input() override { calls_.note("resync_held_input"); }
    void send_pointer(PointerKind, double x, double y, std::uint16_t) override {
        calls_.note("send_pointer");
        pointers.emplace_back(x, y);
    }
    void send_wheel(double dx, double dy) override {
        calls_.note("send_wheel");
        wheels.emplace_back(dx, dy);
    }
    void refresh_pointer() override { calls_.note("refresh_pointer"); }
    void apply_input_settings(const json::Value&) override { calls_.note("apply_input_settings"); }
    void apply_overlay_settings(const json::Value&) override { calls_.note("apply_overlay_settings"); }

private:
    Calls& calls_;
};

// An exchange whose transfers take virtual time: a pulled file 1 s, a paste 1 s.
class FakeExchange final : public ShellExchange {
public:
    explicit FakeExchange(Calls& calls) : calls_(calls) {}
    bool available = true;
    ExchangeSnapshot state{true, true, {}, 1, {}, 0};
    LocalClipboard local;
    std::vector<std::uint64_t> pulled;
    std::vector<ClipboardContent> pasted;

    bool transfer_available() const override { return available; }
    ExchangeSnapshot snapshot() const override {
        calls_.note("exchange snapshot");
        return state;
    }
    runtime::awaitable<std::shared_ptr<void>> lock_transfers() override { co_return std::make_shared<int>(0); }
    runtime::awaitable<Result<json::Value>> request_copy_selection() override { co_return json::Value(); }
    runtime::awaitable<Result<ClipboardContent>> pull_remote_clipboard() override { co_return ClipboardContent{std::string("x")}; }
    runtime::awaitable<Result<void>> paste_clipboard_on_host(ClipboardContent content) override {
        calls_.note("paste_clipboard_on_host");
        pasted.push_back(std::move(content));
        co_await runtime::sleep(std::chrono::seconds(1));
        co_return Result<void>{};
    }
    runtime::awaitable<Result<std::vector<std::string>>> send_files(std::vector<std::string> files, bool, CancelSwitch) override {
        calls_.note("send_files");
        co_await runtime::sleep(std::chrono::seconds(1));
        co_return files;
    }
    runtime::awaitable<Result<std::optional<std::string>>> pull_clipboard_item(std::uint64_t index, bridge::RemoteFile entry) override {
        calls_.note("pull_clipboard_item");
        pulled.push_back(index);
        co_await runtime::sleep(std::chrono::seconds(1));
        co_return std::optional<std::string>("/downloads/" + entry.name);
    }
    runtime::awaitable<void> cancel_transfer(std::uint32_t, std::string) override {
        calls_.note("cancel_transfer");
        co_return;
    }
    std::vector<std::uint32_t> running_transfers() const override { return {7}; }
    Result<void> check_send_limits(const std::vector<bridge::RemoteFile>& files, std::uint64_t, std::uint64_t, std::uint64_t) const override {
        for (const auto& f : files)
            if (f.name.find('/') != std::string::npos) return fail("This file name is not supported.");
        return {};
    }
    Result<LocalClipboard> read_local_clipboard() override { return local; }
    Result<std::vector<std::uint8_t>> convert_clipboard_image(const std::string&) override { return std::vector<std::uint8_t>{1}; }
    Result<void> write_local_clipboard(const ClipboardContent&) override { return {}; }

private:
    Calls& calls_;
};

class FakeSession final : public SessionPort {
public:
    explicit FakeSession(Calls& calls) : calls_(calls) {}
    bool running = true;
    std::shared_ptr<FakeExchange> exchange;
    std::vector<DisplayLayoutRequest> layouts;
    std::vector<runtime::Instant> layout_times;
    std::vector<ports::InputMessage> sent;

    std::optional<SessionView> snapshot() override {
        calls_.note("snapshot");
        if (!running) return std::nullopt;
        return SessionView{exchange, std::string("linux"), false};
    }
    void send(ports::InputMessage message) override {
        calls_.note("send");
        sent.push_back(std::move(message));
    }
    void disconnect() override { calls_.note("disconnect"); }
    void apply_settings(const json::Value&) override { calls_.note("apply_settings"); }
    void set_host_mute(bool) override { calls_.note("set_host_mute"); }
    void set_force_h264(bool on) override { calls_.note(on ? "force_h264 on" : "force_h264 off"); }
    void allow_h265_again() override { calls_.note("allow_h265_again"); }
    bool apply_display(bool, std::uint32_t) override {
        calls_.note("apply_display");
        return true;
    }
    void send_display_layout(const DisplayLayoutRequest& request) override {
        calls_.note("send_display_layout");
        layouts.push_back(request);
        layout_times.push_back(runtime::now());
    }
    void send_viewer_stats(const records::control::ViewerStats&) override { calls_.note("send_viewer_stats"); }
    void set_gamepads_allowed(bool) override { calls_.note("set_gamepads_allowed"); }

private:
    Calls& calls_;
};

class FakeHome final : public HomePort {
public:
    explicit FakeHome(Calls& calls) : calls_(calls) {}
    std::optional<bool> pending;
    std::optional<bool> take_pending_visibility() override { return std::exchange(pending, std::nullopt); }
    home::HomeView view() const override { return {}; }
    std::optional<std::string> start_browser_sign_in() override {
        calls_.note("start_browser_sign_in");
        return std::string("https://quillmarsh.test/sign-in?code=1");
    }
    void cancel_sign_in() override { calls_.note("cancel_sign_in"); }
    void sign_out() override { calls_.note("sign_out"); }
    void refresh() override { calls_.note("refresh"); }
    void connect(const std::string& device) override { calls_.note("connect " + device); }
    void page_ready() override { calls_.note("page_ready"); }
    void window_activated(bool) override { calls_.note("window_activated"); }

private:
    Calls& calls_;
};

// A shell on the virtual clock with every fake in place; page at https://quillmarsh.test.
struct ShellFixture {
    runtime::VirtualClock clock;
    runtime::Runtime runtime{{.worker_threads = 0}};
    Calls calls;
    FakeWindow window{calls};
    FakeSession session{calls};
    std::shared_ptr<FakeExchange> exchange = std::make_shared<FakeExchange>(calls);
    std::vector<settings::SavedEntry> writes;
    std::shared_ptr<ShellState> shell;
    std::uint64_t wall_ms = 1'700'000'000'000;

    std::shared_ptr<FakeHome> home;

    explicit ShellFixture(json::Value settings = json::Value(json::Object{}), bool page = true, bool with_home = false) {
        clock.set_auto_advance(true);
        session.exchange = exchange;
        ShellConfig config;
        config.computer_name = "Studio";
        config.computer_key = "studio";
        if (page) config.page = PageAddress{"https://quillmarsh.test/native-ui", "https://quillmarsh.test"};
        config.settings = std::move(settings);
        config.waker = [this] { calls.note("waker"); };
        config.write_settings = [this](const settings::SavedEntry& entry) { writes.push_back(entry); };
        config.wall_clock_ms = [this] { return wall_ms; };
        if (with_home) config.home = home = std::make_shared<FakeHome>(calls);
        shell = ShellState::create(runtime, session, std::move(config));
        calls.shell = &shell;
    }

    void page_message(std::string_view text) { shell->handle_bridge_message("https://quillmarsh.test/native-ui", text, window); }
    void ready() { page_message(R"({"type":"ready","v":1,"page":"test page"})"); }
    // Texts the page got whose "type" is `type`.
    std::size_t posted(std::string_view type) const {
        std::size_t n = 0;
        const std::string tag = "{\"type\":\"" + std::string(type) + "\"";
        for (const auto& t : window.posted) n += t.starts_with(tag);
        return n;
    }
    std::string last_posted(std::string_view type) const {
        const std::string tag = "{\"type\":\"" + std::string(type) + "\"";
        for (auto it = window.posted.rbegin(); it != window.posted.rend(); ++it)
            if (it->starts_with(tag)) return *it;
        return {};
    }
    void deliver() { shell->check_interface_load(window); }
    template <class F>
    void run(F scenario) {
        runtime.block_on(scenario());
    }
};

}  // namespace quillmarsh::viewer::shell::testing
