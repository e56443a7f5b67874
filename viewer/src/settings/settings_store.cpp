#include "settings/settings_store.hpp"

#include <cerrno>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/platform/exclusive_file.hpp"
#include "quillmarsh/platform/known_folders.hpp"
#include "settings/view_settings.hpp"

namespace quillmarsh::viewer::settings {
namespace {

namespace fs = std::filesystem;
inline constexpr log::Target kLog{"quillmarsh_client::settings"};
constexpr std::chrono::milliseconds kLockRetry{10};

// client.json with its extension "json" replaced by `extension`.
fs::path sibling(const fs::path& path, std::string_view extension) {
    fs::path out = path;
    out.replace_extension(extension);
    return out;
}

struct LoadedFile {
    SettingsFile file;
    // The bytes of a file that is not a readable settings file.
    std::optional<std::string> unreadable;
};

LoadedFile load(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return {};
    auto file = read_settings_file(*bytes);
    if (file) return {std::move(*file), std::nullopt};
    log::warn(kLog, "ignoring unreadable settings {}: {}", path.string(), file.error().chain_text());
    return {SettingsFile{}, std::move(*bytes)};
}

Result<platform::ExclusiveFile> wait_for_lock(const fs::path& lock_path, std::chrono::milliseconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto opened = platform::open_exclusive(lock_path);
        if (!opened) return fail(std::move(opened.error()));
        if (*opened) return std::move(**opened);
        if (std::chrono::steady_clock::now() >= give_up) {
            return fail(fmt::format("{} is held by another window", lock_path.string()), ErrorKind::TimedOut);
        }
        std::this_thread::sleep_for(kLockRetry);
    }
}

// Written whole and flushed to disk, so the rename that follows never leaves a short file.
Result<void> write_flushed(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(Error::from_errno(errno).context(fmt::format("could not create {}", path.string())));
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return fail(Error::from_errno(err).context(fmt::format("could not write {}", path.string())));
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    const bool flushed = ::fsync(fd) == 0;
    const int err = errno;
    if (::close(fd) != 0 || !flushed) {
        return fail(Error::from_errno(flushed ? errno : err).context(fmt::format("could not write {}", path.string())));
    }
    return {};
}

void prune_stalls(SettingsFile& file, std::uint64_t now_ms) {
    std::erase_if(file.h265_stalled_at, [&](const auto& entry) {
        return entry.second > now_ms || now_ms - entry.second >= kStallMemoryMs;
    });
}

}  // namespace

std::optional<fs::path> settings_path() {
    auto folder = platform::known_folder_path(platform::KnownFolder::LocalAppData);
    if (!folder) return std::nullopt;
    return *folder / "Quillmarsh" / "client.json";
}

SettingsFile load_settings(const fs::path& path) { return load(path).file; }

Result<void> save_settings(const fs::path& path, const SavedEntry& entry, std::uint64_t now_ms,
                           std::chrono::milliseconds lock_wait) {
    if (auto made = create_private_folders(path.parent_path()); !made) return fail(std::move(made.error()));
    auto lock = wait_for_lock(sibling(path, "json.lock"), lock_wait);
    if (!lock) return fail(std::move(lock.error()));

    LoadedFile loaded = load(path);
    // Another window's entries would be lost with the broken file: its bytes stay beside it.
    if (loaded.unreadable) {
        auto kept = write_flushed(sibling(path, "json.bad"), *loaded.unreadable);
        if (!kept) return kept;
    }
    SettingsFile& file = loaded.file;
    file.viewers[entry.computer_key] = entry.settings;
    file.match_screen = settings_match_screen(entry.settings);
    file.overlay_position = settings_overlay_position(entry.settings);
    if (entry.h265_stalled_at) file.h265_stalled_at[entry.computer_key] = *entry.h265_stalled_at;
    else file.h265_stalled_at.erase(entry.computer_key);
    prune_stalls(file, now_ms);

    const fs::path temporary = sibling(path, "json.tmp");
    auto written = write_flushed(temporary, write_settings_file(file));
    if (!written) return written;
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) return fail(fmt::format("could not replace {}: {}", path.string(), error.message()));
    return {};
}

void settings_store(ShellState& state) {
    SavedEntry entry;
    {
        std::lock_guard held(state.lock);
        state.settings_save_pending = false;
        entry = {state.computer_key, state.settings, state.h265_stalled_at};
    }
    auto path = settings_path();
    if (!path) return;
    auto saved = save_settings(*path, entry, unix_time_ms());
    if (!saved) log::warn(kLog, "could not save settings to {}: {}", path->string(), saved.error().chain_text());
}

}  // namespace quillmarsh::viewer::settings
