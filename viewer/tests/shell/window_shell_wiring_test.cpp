#include <gtest/gtest.h>

#include <mutex>

#include "shell/make_window_shell.hpp"
#include "shell/missing_exchange.hpp"
#include "shell_fakes.hpp"

namespace quillmarsh::viewer::shell {
namespace {

namespace control = records::control;

// A running session that records the commands it gets.
class CommandSession final : public ports::Session {
public:
    void close_exchange() override { note("close_exchange"); }
    void stop() override { note("stop"); }
    void send_input(ports::InputMessage m) override { note("input " + m.type); }
    void apply_quality(const ports::QualityRequest& q) override { note("quality fps " + std::to_string(q.fps)); }
    void set_codec_preference(bool h264) override { note(h264 ? "codec h264" : "codec auto"); }
    void set_host_mute(bool on) override { note(on ? "host mute on" : "host mute off"); }
    bool select_display(bool all, std::uint32_t index) override {
        note("display " + std::string(all ? "all " : "one ") + std::to_string(index));
        return accepts_display;
    }
    void send_control(records::ControlMessage message) override {
        std::lock_guard guard(lock_);
        control_.push_back(std::move(message));
    }
    std::vector<std::string> calls() {
        std::lock_guard guard(lock_);
        return std::exchange(calls_, {});
    }
    std::vector<records::ControlMessage> control() {
        std::lock_guard guard(lock_);
        return std::exchange(control_, {});
    }
    bool relayed() const override { return relayed_path; }
    bool accepts_display = true;
    bool relayed_path = false;

private:
    void note(std::string call) {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<records::ControlMessage> control_;
};

ports::SessionGrant grant_for(grant::HostPlatform platform) {
    ports::SessionGrant g;
    g.name = "Study PC";
    g.device_id = "dev-1";
    g.platform = platform;
    return g;
}

std::shared_ptr<CommandSession> attach(ports::SessionHandle& handle) {
    auto session = std::make_shared<CommandSession>();
    const auto attempt = handle.begin_attempt({}, true);
    handle.attach(session, attempt->second, attempt->first);
    (void)session->calls();
    return session;
}

TEST(HandleSessionPort, ASessionIsSeenOnlyWhileTheHandleHoldsOne) {
    ports::SessionHandle handle(grant_for(grant::HostPlatform::Macos), {});
    HandleSessionPort port(handle);
    EXPECT_FALSE(port.snapshot());
    EXPECT_FALSE(port.apply_display(false, 1));
    port.send_viewer_stats({});  // nothing to send it to

    auto session = attach(handle);
    session->relayed_path = true;
    const auto view = port.snapshot();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->host_platform, "macos");
    EXPECT_TRUE(view->relay);
    ASSERT_TRUE(view->exchange);
    EXPECT_FALSE(view->exchange->transfer_available());

    port.disconnect();
    EXPECT_EQ(session->calls(), (std::vector<std::string>{"close_exchange", "stop"}));
    EXPECT_FALSE(port.snapshot());
}

TEST(HandleSessionPort, CommandsReachTheRunningSession) {
    ports::SessionHandle handle(grant_for(grant::HostPlatform::Windows), {});
    HandleSessionPort port(handle);
    auto session = attach(handle);

    port.send({"kd", json::Value(json::Object{})});
    port.set_gamepads_allowed(false);
    port.send({"gp", json::Value(json::Object{})});  // held back while controllers are not allowed
    json::Value settings(json::Object{});
    settings.set("fps", json::Value(30));
    port.apply_settings(settings);
    port.set_host_mute(false);
    port.set_force_h264(true);
    port.set_force_h264(false);
    port.allow_h265_again();
    session->accepts_display = false;
    EXPECT_FALSE(port.apply_display(true, 0));
    session->accepts_display = true;
    EXPECT_TRUE(port.apply_display(false, 2));
    EXPECT_EQ(session->calls(), (std::vector<std::string>{"input kd", "quality fps 30", "host mute off", "codec h264", "codec auto",
                                                         "display all 0", "display one 2"}));

    port.send_display_layout({.request_id = 4, .restore = false, .width = 1280, .height = 720});
    port.send_display_layout({.request_id = 5, .restore = true});
    const control::ViewerStats stats{.seconds = 61, .fps = 59.9, .decoder = "software"};
    port.send_viewer_stats(stats);
    EXPECT_EQ(session->control(),
              (std::vector<records::ControlMessage>{
                  control::DisplayLayout{.request_id = 4, .mode = control::LayoutMode::Match, .width = 1280, .height = 720},
                  control::DisplayLayout{.request_id = 5, .mode = control::LayoutMode::Restore}, stats}));
}

runtime::awaitable<void> every_transfer_fails(MissingExchange& exchange) {
    auto pulled = co_await exchange.pull_remote_clipboard();
    EXPECT_EQ(pulled.error().message(), kExchangeMissing);
    std::vector<std::string> files{"/tmp/a"};
    CancelSwitch cancel = std::make_shared<std::atomic<bool>>(false);
    auto sent = co_await exchange.send_files(std::move(files), false, std::move(cancel));
    EXPECT_EQ(sent.error().message(), kExchangeMissing);
    bridge::RemoteFile entry{"a", 1, false};
    auto item = co_await exchange.pull_clipboard_item(0, std::move(entry));
    EXPECT_EQ(item.error().message(), kExchangeMissing);
    ClipboardContent content{std::string("x")};
    auto pasted = co_await exchange.paste_clipboard_on_host(std::move(content));
    EXPECT_EQ(pasted.error().message(), kExchangeMissing);
}

TEST(MissingExchange, EveryTransferFailsAsForAHostWithoutAnExchange) {
    runtime::Runtime runtime({.worker_threads = 0});
    MissingExchange exchange;
    EXPECT_FALSE(exchange.snapshot().available);
    EXPECT_TRUE(exchange.running_transfers().empty());
    EXPECT_EQ(exchange.check_send_limits({}, 1, 1, 1).error().message(), kExchangeMissing);
    EXPECT_EQ(exchange.read_local_clipboard().error().message(), kExchangeMissing);
    runtime.block_on(every_transfer_fails(exchange));
}

TEST(MakeWindowShell, TheWindowShellDrivesTheSessionThroughItsHandle) {
    runtime::VirtualClock clock;
    clock.set_auto_advance(true);
    runtime::Runtime runtime({.worker_threads = 0});
    testing::Calls calls;
    testing::FakeWindow window(calls);
    ports::SessionHandle handle(grant_for(grant::HostPlatform::Linux), {});
    std::vector<settings::SavedEntry> writes;
    ShellConfig config;
    config.page = PageAddress{"https://quillmarsh.test/native-ui", "https://quillmarsh.test"};
    config.write_settings = [&](const settings::SavedEntry& entry) { writes.push_back(entry); };
    WindowShellParts parts = make_window_shell(runtime, handle, window, std::move(config));
    window::Shell& shell = *parts.shell;
    auto session = attach(handle);

    parts.state->handle_bridge_message("https://quillmarsh.test/native-ui", R"({"type":"ready","v":1,"page":"test page"})", window);
    shell.check_interface_load();
    ASSERT_FALSE(window.posted.empty());
    const std::string& init = window.posted.front();
    EXPECT_NE(init.find("\"deviceName\":\"Study PC\""), std::string::npos) << init;
    EXPECT_NE(init.find("\"hostPlatform\":\"linux\""), std::string::npos) << init;

    runtime.block_on([&]() -> runtime::awaitable<void> {
        shell.set_setting_from_menu("muteHost", json::Value(false));
        co_await runtime::sleep(std::chrono::seconds(1));
    }());
    // The first change fills in the map's defaults, the stream settings among them.
    EXPECT_EQ(session->calls(), (std::vector<std::string>{"quality fps 120", "host mute off"}));
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().computer_key, "dev-1");

    // A transfer against the stand-in exchange tells the user what the host lacks.
    window.posted.clear();
    runtime.block_on([&]() -> runtime::awaitable<void> {
        parts.state->spawn_receive_clipboard();
        co_await runtime::sleep(std::chrono::seconds(1));
    }());
    shell.check_interface_load();
    bool told = false;
    for (const auto& text : window.posted) told = told || text.find(kExchangeMissing) != std::string::npos;
    EXPECT_TRUE(told);

    shell.disconnect();
    EXPECT_FALSE(parts.session->snapshot());
}

}  // namespace
}  // namespace quillmarsh::viewer::shell
