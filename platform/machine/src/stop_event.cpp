#include "quillmarsh/platform/stop_event.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

namespace quillmarsh::platform {
namespace {

Result<std::filesystem::path> event_folder() {
    if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR"); runtime_dir != nullptr && *runtime_dir != '\0') {
        return std::filesystem::path(runtime_dir);
    }
    std::filesystem::path folder = fmt::format("/tmp/quillmarsh-events-{}", ::getuid());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(Error::from_errno(errno));
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return fail(Error::from_errno(errno));
    // Another user's folder of that name must not receive our events.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return fail("the event folder belongs to someone else");
    return folder;
}

// Event names may carry a Windows-style session prefix ("Local\"); it names no folder here.
std::string file_name(std::string_view name) {
    if (auto slash = name.rfind('\\'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return fmt::format("{}.event", name);
}

Result<std::filesystem::path> event_path(std::string_view name) {
    auto folder = event_folder();
    if (!folder) return fail(std::move(folder.error()));
    return *folder / file_name(name);
}

}  // namespace

std::string stop_event_name(std::uint32_t pid) { return fmt::format("Local\\Quillmarsh-stop-{}", pid); }

Result<StopEvent> StopEvent::create(std::string_view name) {
    auto path = event_path(name);
    if (!path) return fail(std::move(path.error()));
    int fd = ::open(path->c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(Error::from_errno(errno));
    ::close(fd);
    return StopEvent(std::move(*path));
}

Result<void> StopEvent::set_named(std::string_view name) {
    auto path = event_path(name);
    if (!path) return fail(std::move(path.error()));
    int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return fail(Error::from_errno(errno));
    bool written = ::write(fd, "1", 1) == 1;
    int err = errno;
    ::close(fd);
    if (!written) return fail(Error::from_errno(err));
    return {};
}

StopEvent::StopEvent(StopEvent&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StopEvent& StopEvent::operator=(StopEvent&& other) noexcept {
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StopEvent::~StopEvent() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

bool StopEvent::is_set() const {
    struct stat info {};
    return ::stat(path_.c_str(), &info) == 0 && info.st_size > 0;
}

}  // namespace quillmarsh::platform
