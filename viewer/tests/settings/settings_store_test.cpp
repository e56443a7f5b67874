#include "settings/settings_store.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/exclusive_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "settings/view_settings.hpp"

namespace quillmarsh::viewer::settings {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::uint64_t kNow = 1'800'000'000'000;

SavedEntry entry(std::string key, std::string_view settings = "{}", std::optional<std::uint64_t> stall = std::nullopt) {
    return {std::move(key), parse_settings(*json::parse(settings)), stall};
}

void write_text(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Runs `job` in a child process; its exit status 0 means the job returned true.
pid_t in_child(const std::function<bool()>& job) {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(job() ? 0 : 1);
    return pid;
}

bool child_succeeded(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct LogLines {
    LogLines() {
        log::install(log::Filter::parse("warn").value(), log::line_sink([this](std::string_view line) {
                         std::lock_guard held(lock);
                         text += line;
                     }, false));
    }
    ~LogLines() { log::install(log::Filter::default_filter(), log::console_sink(log::Destination::Stderr, false)); }
    std::string all() {
        std::lock_guard held(lock);
        return text;
    }
    std::mutex lock;
    std::string text;
};

TEST(SettingsStore, FirstSaveCreatesTheFolderAndLeavesNoTemporaryFile) {
    testing::TempDir dir;
    const fs::path path = dir / "Quillmarsh" / "client.json";
    ASSERT_TRUE(save_settings(path, entry("d1", R"({"overlayX":0.7,"overlayY":0.2,"matchScreen":true})"), kNow));
    EXPECT_TRUE(fs::exists(dir / "Quillmarsh" / "client.json.lock"));
    EXPECT_FALSE(fs::exists(dir / "Quillmarsh" / "client.json.tmp"));
    const SettingsFile file = load_settings(path);
    EXPECT_EQ(file.overlay_position, OverlayCorner::TopRight);
    EXPECT_TRUE(file.match_screen);
    ASSERT_TRUE(file.viewers.contains("d1"));
    EXPECT_EQ(file.viewers.at("d1"), parse_settings(*json::parse(R"({"overlayX":0.7,"overlayY":0.2,"matchScreen":true})")));
    EXPECT_EQ(*read_file(path), write_settings_file(file));
}

TEST(SettingsStore, TwoProcessesSavingAtOnceKeepBothComputers) {
    testing::TempDir dir;
    const fs::path path = dir / "client.json";
    constexpr int kSaves = 30;
    auto saves = [&](std::string key) {
        for (int i = 0; i < kSaves; ++i) {
            if (!save_settings(path, entry(key, R"({"volume":)" + std::to_string(i) + "}"), kNow)) return false;
        }
        return true;
    };
    const pid_t other = in_child([&] { return saves("B"); });
    EXPECT_TRUE(saves("A"));
    ASSERT_TRUE(child_succeeded(other));
    const SettingsFile file = load_settings(path);
    EXPECT_TRUE(file.viewers.contains("A"));
    EXPECT_TRUE(file.viewers.contains("B"));
}

TEST(SettingsStore, ASaveWaitsForTheLockOfAnotherProcess) {
    testing::TempDir dir;
    const fs::path path = dir / "client.json";
    int locked[2];
    ASSERT_EQ(::pipe(locked), 0);
    // The other window holds the lock, and rewrites the file under it a little later.
    const pid_t other = in_child([&] {
        auto lock = platform::open_exclusive(dir / "client.json.lock");
        if (!lock || !*lock) return false;
        const char ready = 1;
        if (::write(locked[1], &ready, 1) != 1) return false;
        std::this_thread::sleep_for(300ms);
        write_text(path, R"({"viewers":{"B":{"fps":60}}})");
        return true;
    });
    char ready = 0;
    ASSERT_EQ(::read(locked[0], &ready, 1), 1);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(save_settings(path, entry("A"), kNow));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 250ms);
    ASSERT_TRUE(child_succeeded(other));
    ::close(locked[0]);
    ::close(locked[1]);
    const SettingsFile file = load_settings(path);
    EXPECT_TRUE(file.viewers.contains("A"));
    EXPECT_TRUE(file.viewers.contains("B"));
}

TEST(SettingsStore, ALockHeldTooLongFailsTheSave) {
    testing::TempDir dir;
    const fs::path path = dir / "client.json";
    write_text(path, R"({"viewers":{"B":{}}})");
    auto held = platform::open_exclusive(dir / "client.json.lock");
    ASSERT_TRUE(held && *held);
    auto saved = save_settings(path, entry("A"), kNow, 50ms);
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().has_kind(ErrorKind::TimedOut)) << saved.error().chain_text();
    EXPECT_EQ(*read_file(path), R"({"viewers":{"B":{}}})");
}

TEST(SettingsStore, ByteOrderMarkAndStallPruning) {
    testing::TempDir dir;
    const fs::path path = dir / "client.json";
    constexpr std::uint64_t kDay = 86'400'000;
    write_text(path, "\xEF\xBB\xBF" + std::string(R"({"viewers":{"B":{"fps":60}},"h265StalledAt":{)") +
                         R"("old":)" + std::to_string(kNow - 30 * kDay) + R"(,"recent":)" + std::to_string(kNow - 29 * kDay) +
                         R"(,"future":)" + std::to_string(kNow + 1) + R"(,"A":5}})");
    EXPECT_TRUE(load_settings(path).viewers.contains("B"));
    ASSERT_TRUE(save_settings(path, entry("A"), kNow));
    SettingsFile file = load_settings(path);
    EXPECT_TRUE(file.viewers.contains("B"));
    EXPECT_EQ(file.h265_stalled_at, (std::map<std::string, std::uint64_t>{{"recent", kNow - 29 * kDay}}));
    // A stall of this computer is kept; with none left the member is not written.
    ASSERT_TRUE(save_settings(path, entry("A", "{}", kNow - 1), kNow + kDay));
    file = load_settings(path);
    EXPECT_EQ(file.h265_stalled_at, (std::map<std::string, std::uint64_t>{{"A", kNow - 1}}));
    ASSERT_TRUE(save_settings(path, entry("A"), kNow + 30 * kDay));
    EXPECT_EQ(read_file(path)->find("h265StalledAt"), std::string::npos);
}

TEST(SettingsStore, AnUnreadableFileIsKeptAsBad) {
    LogLines log;
    testing::TempDir dir;
    const fs::path path = dir / "client.json";
    const std::string broken = R"({"viewers":{"B":{"fps":6)";
    write_text(path, broken);
    EXPECT_TRUE(load_settings(path).viewers.empty());
    ASSERT_TRUE(save_settings(path, entry("A"), kNow));
    EXPECT_EQ(*read_file(dir / "client.json.bad"), broken);
    const SettingsFile file = load_settings(path);
    EXPECT_EQ(file.viewers.size(), 1u);
    EXPECT_TRUE(file.viewers.contains("A"));
    EXPECT_NE(log.all().find("ignoring unreadable settings " + path.string() + ": EOF while parsing"), std::string::npos)
        << log.all();
}

TEST(SettingsStore, StoreFromTheShellState) {
    LogLines log;
    testing::TempDir dir;
    ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    ShellState state;
    state.settings = parse_settings(*json::parse(R"({"fps":60})"));
    state.computer_key = "d1";
    state.settings_save_pending = true;
    settings_store(state);
    EXPECT_FALSE(state.settings_save_pending);
    EXPECT_EQ(settings_path(), dir / "Quillmarsh" / "client.json");
    EXPECT_TRUE(load_settings(dir / "Quillmarsh" / "client.json").viewers.contains("d1"));
    // A folder where the file should be: the save fails into the log, the old state stays.
    fs::remove(dir / "Quillmarsh" / "client.json");
    fs::create_directories(dir / "Quillmarsh" / "client.json" / "x");
    settings_store(state);
    EXPECT_NE(log.all().find("could not save settings to " + (dir / "Quillmarsh" / "client.json").string()), std::string::npos)
        << log.all();
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace quillmarsh::viewer::settings
