#include "console_user.hpp"

#include <pwd.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/platform/machine_settings.hpp"

namespace quillmarsh::priority {
namespace {

// ":N", ":N.S", "unix:N" or "unix:N.S": the display's socket; none for a display on another host.
std::optional<std::filesystem::path> local_display_socket(std::string_view display) {
    auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto host = display.substr(0, colon);
    if (!host.empty() && host != "unix") return std::nullopt;
    auto number = display.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    return std::filesystem::path("/tmp/.X11-unix") / ("X" + std::string(number));
}

}  // namespace

uid_t console_user() {
    const char* display = std::getenv("DISPLAY");
    auto socket = display ? local_display_socket(display) : std::nullopt;
    struct stat info{};
    if (!socket || ::lstat(socket->c_str(), &info) != 0 || !S_ISSOCK(info.st_mode)) return platform::system_uid();
    return info.st_uid;
}

std::optional<gid_t> console_group() {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(console_user(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return entry.pw_gid;
}

}  // namespace quillmarsh::priority
