// The shell's two steady costs. At 60 Stats events a second, one `publish_stats` with its post and
// the window thread's drain must stay under 0.1 % of a core (16.7 µs each); at 1000 Hz, one page
// `pointer` action from its text to `send_pointer` under 0.5 % (5 µs each).
#include <benchmark/benchmark.h>

#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/testing/one_core.hpp"
#include "shell/shell_state.hpp"

namespace {

namespace shell = quillmarsh::viewer::shell;
namespace rt = quillmarsh::runtime;
using quillmarsh::json::Value;

class QuietWindow final : public shell::WindowOps {
public:
    std::size_t posted = 0, pointers = 0;
    void post_to_web_view(const std::string& text) override { posted += text.size(); }
    void apply_interface_regions(const shell::InterfaceRegions&) override {}
    void show_handle(const std::optional<shell::HandleState>&) override {}
    void animate_handle() override {}
    void focus_stream() override {}
    void focus_interface() override {}
    void toggle_full_screen() override {}
    void show_native_menu() override {}
    void set_native_menu(bool) override {}
    void show_window(bool) override {}
    void open_system_key_settings() override {}
    void close_window() override {}
    void reconnect() override {}
    void open_external(const std::string&) override {}
    void open_update_window() override {}
    std::vector<std::string> choose_files() override { return {}; }
    void release_held_keys() override {}
    void press_keys(const std::vector<std::string>&) override {}
    void release_mouse() override {}
    void resync_held_input() override {}
    void send_pointer(shell::PointerKind, double, double, std::uint16_t) override { ++pointers; }
    void send_wheel(double, double) override {}
    void refresh_pointer() override {}
    void apply_input_settings(const Value&) override {}
    void apply_overlay_settings(const Value&) override {}
};

class QuietSession final : public shell::SessionPort {
public:
    std::optional<shell::SessionView> snapshot() override { return shell::SessionView{}; }
    void send(quillmarsh::viewer::ports::InputMessage) override {}
    void disconnect() override {}
    void apply_settings(const Value&) override {}
    void set_host_mute(bool) override {}
    void set_force_h264(bool) override {}
    void allow_h265_again() override {}
    bool apply_display(bool, std::uint32_t) override { return true; }
    void send_display_layout(const shell::DisplayLayoutRequest&) override {}
    void send_viewer_stats(const quillmarsh::records::control::ViewerStats&) override {}
    void set_gamepads_allowed(bool) override {}
};

struct Bench {
    rt::Runtime runtime{{.worker_threads = 0}};
    QuietWindow window;
    QuietSession session;
    std::shared_ptr<shell::ShellState> shell;

    Bench() {
        shell::ShellConfig config;
        config.computer_name = "Studio";
        config.page = shell::PageAddress{"https://quillmarsh.test/native-ui", "https://quillmarsh.test"};
        config.waker = [] {};
        config.write_settings = [](const quillmarsh::viewer::settings::SavedEntry&) {};
        shell = shell::ShellState::create(runtime, session, std::move(config));
        shell->handle_bridge_message("https://quillmarsh.test/native-ui", R"({"type":"ready","v":1})", window);
        shell->handle_bridge_message("https://quillmarsh.test/native-ui", R"({"type":"layout","layout":{"scale":1.5}})", window);
        shell->on_connection_event(quillmarsh::viewer::ports::event::Connected{});
        shell->check_interface_load(window);
    }
};

void publish_stats_with_drain(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    Bench b;
    shell::StatsInput in;
    in.stats.fps = 60;
    in.stats.kbps = 12000;
    in.stats.rtt_ms = 18.5;
    in.stats.jitter_ms = 2.25;
    in.stats.loss = 0.004;
    in.video_width = 1920;
    in.video_height = 1080;
    in.presented = 1;
    in.decoder_label = "OpenGL · software decoder";
    for (auto _ : state) {
        b.shell->publish_stats(in);
        b.shell->check_interface_load(b.window);
    }
    benchmark::DoNotOptimize(b.window.posted);
    state.counters["core_share_at_60Hz_%"] =
        benchmark::Counter(1.0 / (60.0 * 100.0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(publish_stats_with_drain);

void page_pointer_to_send_pointer(benchmark::State& state) {
    quillmarsh::testing::pin_to_one_core();
    Bench b;
    const std::string text = R"({"type":"action","action":{"name":"pointer","kind":"move","x":412.5,"y":233.25}})";
    for (auto _ : state) b.shell->handle_bridge_message("https://quillmarsh.test/native-ui", text, b.window);
    if (b.window.pointers != state.iterations()) state.SkipWithError("a pointer did not reach the window");
    state.counters["core_share_at_1000Hz_%"] =
        benchmark::Counter(1.0 / (1000.0 * 100.0), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(page_pointer_to_send_pointer);

}  // namespace
