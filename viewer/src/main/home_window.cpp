#include "main/home_window.hpp"

#include <atomic>
#include <thread>

#include "bridge/to_ui.hpp"
#include "bridge/window_capabilities.hpp"
#include "home/home_controls.hpp"
#include "home/home_state.hpp"
#include "shell/backend_page.hpp"
#include "main/home_window_ops.hpp"
#include "main/no_session_port.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/platform/known_folders.hpp"
#include "quillmarsh/platform/named_event.hpp"
#include "quillmarsh/platform/package_identity.hpp"
#include "quillmarsh/runtime/runtime.hpp"
#include "quillmarsh/runtime/thread.hpp"
#include "signal/account_api.hpp"
#include "shell/home_part.hpp"
#include "shell/shell_state.hpp"
#include "shell/web_view.hpp"
#include "signal/sign_in.hpp"
#include "win/crash/panic_report.hpp"
#include "win/webui/web_ui.hpp"
#include "win/window/home_activation.hpp"

namespace quillmarsh::viewer::main {
namespace {

constexpr log::Target kLog{"quillmarsh_client::win"};
// The page gets 20 s to say it is ready, and the window looks again just after.
constexpr std::chrono::milliseconds kPageWake{20'100};

// Waits for another start of the viewer to ask for this window, until `stop` is set and the event woken.
class ActivationWaiter {
public:
    ActivationWaiter(platform::NamedEvent event, std::function<void()> on_activation)
        : name_(event.name()), thread_(runtime::spawn_named_thread("home-activation", [this, e = std::move(event),
                                                                                       on = std::move(on_activation)]() mutable {
              while (!stop_.load()) {
                  if (!e.wait(std::chrono::hours(1))) continue;
                  if (stop_.load()) break;
                  on();
              }
          })) {}
    ~ActivationWaiter() {
        stop_.store(true);
        (void)platform::NamedEvent::set(name_);
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::string name_;
    std::thread thread_;
};

}  // namespace

platform::window::NativeHomeView native_home_view(const home::HomeView& view, const std::string& notice) {
    platform::window::NativeHomeView native;
    const home::HomeControls controls = home::home_controls(view);
    native.status = notice.empty() ? controls.status : notice;
    native.sign_in_enabled = controls.sign_in;
    native.sign_out_enabled = controls.sign_out;
    native.refresh_enabled = controls.refresh;
    native.cancel_enabled = controls.cancel;
    for (const signal::Computer& computer : view.computers) {
        const bool opening = view.opening == computer.id;
        native.computers.push_back({.id = computer.id,
                                    .label = home::computer_label(computer, opening),
                                    .enabled = computer.online && !view.opening});
    }
    return native;
}

Result<void> run_home_window(std::unique_ptr<runtime::Runtime> runtime) {
    auto folder = platform::known_folder_path(platform::KnownFolder::LocalAppData);
    if (!folder) return fail(std::move(folder.error()).context("finding the app's data directory"));
    auto claimed = window::claim_home_window(*folder / "Quillmarsh");
    if (!claimed) return fail(std::move(claimed.error()));
    if (!*claimed) {
        log::info(kLog, "another home window runs: it has been shown");
        return {};
    }

    std::shared_ptr<home::HomeState> home;
    std::shared_ptr<shell::ShellState> shell;
    platform::window::GtkHomeWindow* shown = nullptr;
    std::optional<HomeWindowOps> ops;
    platform::window::HomeWindowEvents events;
    events.sign_in = [&] {
        if (auto address = home->start_browser_sign_in()) ops->open_external(*address);
    };
    events.sign_out = [&] { home->sign_out(); };
    events.refresh = [&] { home->refresh(); };
    events.cancel_sign_in = [&] { home->cancel_sign_in(); };
    events.connect = [&](const std::string& id) { home->connect(id); };
    events.activated = [&](bool active) { shell->window_activated(active); };
    events.close_requested = [&] {
        if (shown != nullptr) shown->quit();
    };
    auto created = platform::window::GtkHomeWindow::create("Quillmarsh", std::move(events));
    if (!created) return fail(std::move(created.error()).context("create window"));
    platform::window::GtkHomeWindow& window = **created;
    shown = &window;
    ops.emplace(window);
    const auto post = window.poster();

    // Both live on the UI thread: the last view and an internal error the window shows before it.
    auto last_view = std::make_shared<home::HomeView>();
    auto notice = std::make_shared<std::string>();
    auto show_view = [&window, last_view, notice] { window.set_view(native_home_view(*last_view, *notice)); };

    // Every view goes to the native view and to the page; the window thread applies visibility changes
    // and delivers the page's texts when it wakes.
    std::weak_ptr<shell::ShellState> weak_shell;
    const auto wake = [post, &ops, &weak_shell] {
        post([&ops, &weak_shell] {
            if (auto alive = weak_shell.lock()) alive->check_interface_load(*ops);
        });
    };
    home::HomeState::Options options;
    options.site = signal::account_origin();
    options.signing_in = signal::load_sign_in_file().has_value();
    options.notify_view = [post, show_view, last_view, &weak_shell](home::HomeView view) {
        if (auto alive = weak_shell.lock()) alive->post_to_ui(bridge::to_ui::Home{view});
        post([show_view, last_view, view = std::move(view)]() mutable {
            *last_view = std::move(view);
            show_view();
        });
    };
    options.wake_window = wake;
    home = home::HomeState::create(*runtime, home::live_home_calls(), std::move(options));

    NoSessionPort no_session;
    const auto page = shell::backend_page("/native-ui/home", "QUILLMARSH_TEST_HOME_PAGE");
    shell::ShellConfig config;
    config.computer_name = "Quillmarsh";
    config.page = page;
    config.edition = platform::has_package_identity() ? bridge::DistributionChannel::MicrosoftStore
                                                      : bridge::DistributionChannel::Direct;
    config.capabilities = bridge::system_window_capabilities();
    config.waker = wake;
    config.home = std::make_shared<shell::HomePart>(home);
    shell = shell::ShellState::create(*runtime, no_session, std::move(config));
    weak_shell = shell;

    *last_view = home->view();
    show_view();
    win::crash::install_panic_notifier([post, show_view, notice](std::string text) {
        post([show_view, notice, text = std::move(text)] {
            *notice = text;
            show_view();
        });
    });

    std::optional<ActivationWaiter> activation;
    activation.emplace(std::move(**claimed), [post, home] {
        log::info(kLog, "another start asked for the home window");
        post([home] { home->show_home_again(); });
    });

    std::optional<shell::WebViewEvents> page_events;
    std::unique_ptr<win::webui::WebUi> web_ui;
    if (page) {
        log::info(kLog, "home page: {}", page->origin);
        page_events.emplace(shell, *ops);
        auto made = win::webui::WebUi::create(window.overlay_container(), *page, *page_events, *ops);
        if (made) {
            web_ui = std::move(*made);
            ops->set_web_view(web_ui.get());
        } else {
            shell->fall_back_to_native_menu(made.error().chain_text(), *ops);
        }
        window.after(kPageWake, [&] { shell->check_interface_load(*ops); });
    } else {
        log::info(kLog, "home page switched off: the native view serves");
    }
    log::info(kLog, "home window: no session link");
    shell->window_activated(window.active());
    // The native view under the page is ready as soon as it is shown; the page asks again when it is.
    home->page_ready();

    window.run();

    activation.reset();
    // Watchers first, then the runtime's jobs and tasks, which may still post to the window.
    home->close();
    runtime.reset();
    ops->set_web_view(nullptr);
    web_ui.reset();
    shown = nullptr;
    created->reset();
    return {};
}

}  // namespace quillmarsh::viewer::main
