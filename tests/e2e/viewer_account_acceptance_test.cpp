// The viewer's account side as processes: the local backend, a paired and running quillmarsh-host, a home
// state with its real jobs starting quillmarsh-client session windows, and a browser sign-in whose link the
// client finishes. Every data folder lies in a temporary folder.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "home/home_state.hpp"
#include "home/session_window.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/http/client.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/local_backend/local_backend.hpp"
#include "quillmarsh/local_backend/realtime_server.hpp"
#include "quillmarsh/local_backend/tickets.hpp"
#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/test_support/xvfb.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "signal/sign_in.hpp"

extern char** environ;

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
using viewer::home::HomeState;
using viewer::home::HomeView;

using quillmarsh::testing::eventually;

std::string text_of(const std::filesystem::path& path) { return read_file(path).value_or(""); }

// A long-running program whose standard output and error go to a file; killed and reaped at the end.
class LoggedProcess {
public:
    LoggedProcess(const std::string& program, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& environment, const std::filesystem::path& log) {
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> argv_text{program};
        argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
        // The given entries replace inherited ones of the same name; a name without "=" is removed.
        const auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
        std::vector<std::string> env_text;
        for (char** entry = environ; *entry; ++entry) {
            const bool replaced = std::any_of(environment.begin(), environment.end(),
                                              [&](const std::string& given) { return name_of(given) == name_of(*entry); });
            if (!replaced) env_text.emplace_back(*entry);
        }
        for (const auto& given : environment) {
            if (given.find('=') != std::string::npos) env_text.push_back(given);
        }
        const auto pointers = [](std::vector<std::string>& texts) {
            std::vector<char*> list;
            for (auto& text : texts) list.push_back(text.data());
            list.push_back(nullptr);
            return list;
        };
        auto argv = pointers(argv_text);
        auto envp = pointers(env_text);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        ::posix_spawn_file_actions_destroy(&actions);
    }
    ~LoggedProcess() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

std::uint16_t free_port() {
    auto probe = local_backend::LocalBackend::start({.realtime = false});
    return probe ? (*probe)->port() : 0;
}

class ViewerAccountAcceptance : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend);
        // This process reads the same stores as the clients it starts.
        for (const auto& [name, value] : std::vector<std::pair<const char*, std::string>>{
                 {"HOME", dir.path().string()},
                 {"XDG_DATA_HOME", (dir / "data").string()},
                 {"XDG_CONFIG_HOME", (dir / "config").string()},
                 {"QUILLMARSH_TEST_ORIGIN", backend->origin()},
                 {"QUILLMARSH_TEST_CA_FILE", backend->ca_path().string()},
                 {"QUILLMARSH_DISABLE_HEVC", "1"}}) {
            ::setenv(name, value.c_str(), 1);
        }
        std::filesystem::create_directories(dir / "run");
        std::filesystem::create_directories(dir / "host");
        const auto paired = test_support::run_program(
            QUILLMARSH_HOST_PROGRAM, {"pair", backend->state().issue_pairing_code(), "--json", "--api", backend->origin()},
            host_environment());
        ASSERT_EQ(paired.exit_code, 0) << paired.error_output;
        device = backend->state().devices().at(0);
        host = std::make_unique<LoggedProcess>(QUILLMARSH_HOST_PROGRAM, std::vector<std::string>{"run"}, host_environment(),
                                               dir / "host.log");
        ASSERT_TRUE(host->started());
        ASSERT_TRUE(eventually(
            [&] {
                return backend->state().devices().at(0).heartbeats >= 1 &&
                       backend->realtime()->hub().subscribers("realtime:" + device.signaling_channel) == 1u;
            }))
            << text_of(dir / "host.log");
    }

    std::vector<std::string> host_environment() const {
        return {"QUILLMARSH_CONFIG_DIR=" + (dir / "host").string(),
                "SSL_CERT_FILE=" + backend->ca_path().string(),
                "SSL_CERT_DIR",
                "XDG_RUNTIME_DIR=" + (dir / "run").string(),
                "XDG_CONFIG_HOME=" + (dir / "host" / "xdg").string(),
                "QUILLMARSH_INSTANCE_PORT=" + std::to_string(free_port()),
                "QUILLMARSH_TICKET_PUBLIC_KEY=" + local_backend::ticket_public_key(local_backend::test_ticket_signing_key()),
                "QUILLMARSH_DEVICE_KEY_LABEL=" + std::string(local_backend::kTestDeviceKeyLabel),
                "QUILLMARSH_EXTRA_ROOT_CERTS=" + backend->ca_path().string(),
                "QUILLMARSH_STUN_URLS=stun:127.0.0.1:9",
                // A session gets pictures: a headless run without any is a failure.
                "QUILLMARSH_SYNTHETIC=1"};
    }

    // What the browser does with the sign-in page: the link of its 302.
    std::string browser_visits(const std::string& address) const {
        auto client = http::Client::create({.total_limit = 5s, .ca_file = backend->ca_path()}).value();
        const auto answer = client.get(address).value();
        EXPECT_EQ(answer.status, 302);
        for (const auto& [name, value] : answer.headers) {
            if (name == "location" || name == "Location") return value;
        }
        return "";
    }

    // quillmarsh-client given a link on standard input: its exit code and what it printed.
    std::pair<int, std::string> client_with_link(const std::vector<std::string>& arguments, const std::string& link) {
        test_support::ChildProcess client(QUILLMARSH_CLIENT_PROGRAM, arguments);
        client.write_line(link);
        client.close_input();
        std::string printed;
        // A guard against a client that hangs, not a measurement.
        while (auto line = client.read_line(40s)) printed += *line + "\n";
        return {client.wait(), printed};
    }

    std::string client_log() const { return text_of(dir / "data" / "Quillmarsh" / "logs" / "client.log"); }

    std::string granted_session_id() const {
        for (const auto& request : backend->requests()) {
            if (request.method != "POST" || !request.path().ends_with("/session")) continue;
            auto body = json::parse(request.body);
            if (body && body->find("sessionId")) return *body->find("sessionId")->as_string();
        }
        return "";
    }

    testing::TempDir dir;
    std::unique_ptr<local_backend::LocalBackend> backend = local_backend::LocalBackend::start().value_or(nullptr);
    local_backend::Device device;
    std::unique_ptr<LoggedProcess> host;
};

TEST_F(ViewerAccountAcceptance, TheHomeWindowSignsInListsTheHostAndOpensASessionWindow) {
    // Shared with the installed log sink and the home's notifier, which may outlive this test's locals.
    struct Seen {
        std::mutex mutex;
        std::vector<std::string> log_lines;
        std::vector<int> window_pids;
        HomeView last;
        int wakes = 0;
    };
    auto seen = std::make_shared<Seen>();
    log::install(log::Filter(log::Level::Info), log::line_sink(
                                                    [seen](std::string_view line) {
                                                        std::lock_guard lock(seen->mutex);
                                                        seen->log_lines.emplace_back(line);
                                                    },
                                                    false));
    const auto logged = [seen](std::string_view text) {
        std::lock_guard lock(seen->mutex);
        return std::any_of(seen->log_lines.begin(), seen->log_lines.end(),
                           [&](const auto& l) { return l.find(text) != std::string::npos; });
    };
    runtime::Runtime runtime({.worker_threads = 2});
    auto calls = viewer::home::live_home_calls();
    calls.spawn_session_window = [seen](std::string_view link) -> Result<platform::ChildProcess> {
        auto child = viewer::home::spawn_session_window(QUILLMARSH_CLIENT_PROGRAM, link);
        if (child) {
            std::lock_guard lock(seen->mutex);
            seen->window_pids.push_back(child->pid());
        }
        return child;
    };
    auto home = HomeState::create(runtime, calls,
                                  {.notify_view =
                                       [seen](HomeView view) {
                                           std::lock_guard lock(seen->mutex);
                                           seen->last = std::move(view);
                                       },
                                   .wake_window =
                                       [seen] {
                                           std::lock_guard lock(seen->mutex);
                                           ++seen->wakes;
                                       },
                                   .site = backend->origin()});
    const auto view = [seen] {
        std::lock_guard lock(seen->mutex);
        return seen->last;
    };

    const auto address = home->start_browser_sign_in().value();
    const std::string signed_in_link = browser_visits(address);
    ASSERT_TRUE(signed_in_link.starts_with("quillmarsh://signed-in?code=")) << signed_in_link;
    const auto [code, printed] = client_with_link({"--link-stdin"}, signed_in_link);
    EXPECT_EQ(code, 0) << printed << client_log();
    EXPECT_NE(client_log().find("signed in: the home window lists the computers"), std::string::npos) << client_log();

    ASSERT_TRUE(eventually([&] { return view().computers.size() == 1 && !view().signing_in; }));
    EXPECT_TRUE(view().computers[0].online);
    EXPECT_EQ(view().account->email, "owner@quillmarsh.test");
    EXPECT_TRUE(logged("computer list: 1 computers, 1 online"));

    // The session window opens on a display of its own.
    auto window_display = test_support::Xvfb::start(1280, 720);
    ASSERT_TRUE(window_display) << "no Xvfb";
    ::setenv("DISPLAY", window_display->display().c_str(), 1);
    home->connect(device.id);
    ASSERT_TRUE(eventually([&] { return logged("opening a session window for"); })) << view().error.value_or("");
    const std::string session_id = granted_session_id();
    ASSERT_FALSE(session_id.empty());
    EXPECT_TRUE(eventually([&] { return client_log().find("signaling joined realtime:" + device.signaling_channel) != std::string::npos; }))
        << client_log();
    EXPECT_TRUE(eventually([&] {
        const std::string text = text_of(dir / "host.log");
        const auto hello = text.find("viewer hello: ");
        return hello != std::string::npos && text.find(session_id, hello) != std::string::npos;
    })) << text_of(dir / "host.log") << client_log();
    EXPECT_TRUE(eventually([&] { return !view().opening; }));

    // Whatever the host of the day answers, the window is ended here; the home window then comes back.
    {
        std::lock_guard lock(seen->mutex);
        for (int pid : seen->window_pids) ::kill(pid, SIGTERM);
    }
    EXPECT_TRUE(eventually([&] {
        std::lock_guard lock(seen->mutex);
        return seen->wakes == 2;
    })) << "woken when the window ran and when it ended";
    EXPECT_EQ(home->take_pending_visibility(), viewer::home::Visibility::Show);
    ::unsetenv("DISPLAY");
}

TEST_F(ViewerAccountAcceptance, AWebsiteConnectLinkIsCheckedAndRunHeadless) {
    const auto address = viewer::signal::begin_sign_in("Studio").value();
    const auto [signed_in, signed_in_printed] = client_with_link({"--link-stdin"}, browser_visits(address));
    ASSERT_EQ(signed_in, 0) << signed_in_printed << client_log();

    auto client = http::Client::create({.total_limit = 5s, .ca_file = backend->ca_path()}).value();
    const auto answer = client.post(backend->origin() + "/_test/connect-links", "application/json",
                                    R"({"deviceId":")" + device.id + R"("})").value();
    ASSERT_EQ(answer.status, 200);
    const std::string link = *json::parse(*answer.body).value().find("link")->as_string();
    const auto [code, printed] = client_with_link({"--headless", "5", "--link-stdin"}, link);
    EXPECT_EQ(code, 0) << printed << client_log();
    EXPECT_NE(printed.find("connecting to " + device.name + " (" + device.id + ")"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ended: "), std::string::npos) << printed;
}

}  // namespace
}  // namespace quillmarsh
