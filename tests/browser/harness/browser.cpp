#include "browser.hpp"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quillmarsh/json/parse.hpp"

extern char** environ;

namespace quillmarsh::tests::browser {
namespace {

bool is_executable(const std::filesystem::path& path) { return ::access(path.c_str(), X_OK) == 0; }

std::optional<std::filesystem::path> find_in_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (!dirs.empty()) {
        auto end = dirs.find(':');
        auto candidate = std::filesystem::path(dirs.substr(0, end)) / program;
        if (is_executable(candidate)) return candidate;
        dirs = end == std::string_view::npos ? std::string_view{} : dirs.substr(end + 1);
    }
    return std::nullopt;
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

Result<BrowserTools> find_browser_tools() {
    BrowserTools tools;
    if (!is_executable(tools.chromium)) return fail("Chromium is not installed at /usr/bin/chromium.");
    auto node = find_in_path("node");
    if (!node) return fail("node is not on the PATH.");
    tools.node = *node;
    tools.driver = QUILLMARSH_BROWSER_DRIVER;
    tools.node_modules = QUILLMARSH_BROWSER_NODE_MODULES;
    if (!std::filesystem::exists(tools.node_modules / "playwright-core" / "package.json")) {
        return fail(fmt::format("playwright-core is not installed in {}; the browser_node_modules test installs it.",
                                tools.node_modules.string()));
    }
    return tools;
}

Result<std::unique_ptr<Browser>> Browser::launch(const BrowserTools& tools, const std::filesystem::path& profile,
                                                  std::chrono::milliseconds timeout) {
    std::array<int, 2> to_child{}, from_child{};
    if (::pipe2(to_child.data(), O_CLOEXEC) != 0) return fail(Error::from_errno(errno).context("could not make a pipe"));
    if (::pipe2(from_child.data(), O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return fail(Error::from_errno(errno).context("could not make a pipe"));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group, so that the browser goes with it if it has to be killed.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    std::vector<std::string> args{tools.node.string(), tools.driver.string(), tools.node_modules.string(),
                                  tools.chromium.string(), profile.string()};
    args.insert(args.end(), tools.chromium_args.begin(), tools.chromium_args.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    std::unique_ptr<Browser> browser(new Browser());
    int rc = ::posix_spawn(&browser->pid_, tools.node.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(to_child[0]);
    ::close(from_child[1]);
    browser->input_ = to_child[1];
    browser->output_ = from_child[0];
    if (rc != 0) {
        browser->pid_ = -1;
        return fail(Error::from_errno(rc).context("could not start node"));
    }
    browser->reader_ = std::thread([b = browser.get()] { b->read_reports(); });

    auto ready = browser->wait_for(
        [](const json::Value& r) { return text_of(r, "type") == "ready" || text_of(r, "type") == "fatal"; }, timeout);
    if (!ready) return fail("the browser did not start in time");
    if (text_of(*ready, "type") == "fatal") return fail(fmt::format("the browser did not start: {}", text_of(*ready, "message")));
    return browser;
}

Browser::~Browser() {
    if (input_ >= 0) ::close(input_);  // the driver closes the browser and ends
    if (pid_ > 0) {
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) ::usleep(50'000);
        }
        if (!ended) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    if (reader_.joinable()) reader_.join();
    if (output_ >= 0) ::close(output_);
}

Result<void> Browser::open(const std::string& url) {
    if (!write_all(input_, url + "\n")) return fail(Error::from_errno(errno).context("could not talk to the driver"));
    return {};
}

Result<void> Browser::tell(const std::string& line) { return open(line); }

Result<void> Browser::screenshot(std::string_view page, const std::filesystem::path& file,
                                 std::chrono::milliseconds timeout) {
    if (!write_all(input_, fmt::format("screenshot {} {}\n", page, file.string()))) {
        return fail(Error::from_errno(errno).context("could not talk to the driver"));
    }
    auto saved = wait_for(
        [&](const json::Value& r) {
            auto type = text_of(r, "type");
            return text_of(r, "page") == page && ((type == "screenshot" && text_of(r, "path") == file.string()) ||
                                                  (type == "pageerror" && text_of(r, "message").starts_with("screenshot")));
        },
        timeout);
    if (!saved) return fail("the browser took no screenshot in time");
    if (text_of(*saved, "type") != "screenshot") return fail(text_of(*saved, "message"));
    return {};
}

void Browser::read_reports() {
    std::string pending;
    std::array<char, 4096> chunk{};
    for (;;) {
        ssize_t n = ::read(output_, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(chunk.data(), static_cast<std::size_t>(n));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            auto report = json::parse(line);
            if (!report || !report->as_object()) {
                fmt::print(stderr, "driver: {}\n", line);
                continue;
            }
            std::lock_guard lock(mutex_);
            reports_.push_back(std::move(*report));
            arrived_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    ended_ = true;
    arrived_.notify_all();
}

std::optional<json::Value> Browser::wait_for(const std::function<bool(const json::Value&)>& match,
                                             std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<json::Value> found;
    arrived_.wait_for(lock, timeout, [&] {
        for (const auto& report : reports_) {
            if (match(report)) {
                found = report;
                return true;
            }
        }
        return ended_;
    });
    return found;
}

std::optional<json::Value> Browser::wait_for(std::string_view page, std::string_view type,
                                             std::chrono::milliseconds timeout) {
    return wait_for(
        [&](const json::Value& r) {
            auto t = text_of(r, "type");
            return text_of(r, "page") == page && (t == type || t == "pageerror");
        },
        timeout);
}

std::string text_of(const json::Value& report, std::string_view name) {
    const json::Value* member = report.find(name);
    const std::string* text = member ? member->as_string() : nullptr;
    return text ? *text : std::string{};
}

}  // namespace quillmarsh::tests::browser
