#include "quillmarsh/platform/known_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace quillmarsh::platform {
namespace {

// XDG ignores relative values: they would resolve against whatever the current folder is.
std::optional<std::filesystem::path> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

Result<std::filesystem::path> home_folder() {
    if (auto home = absolute_variable("HOME")) return *home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/') {
        return fail("the user has no home folder", ErrorKind::NotFound);
    }
    return std::filesystem::path(found->pw_dir);
}

}  // namespace

Result<std::filesystem::path> known_folder_path(KnownFolder folder) {
    if (folder == KnownFolder::ProgramFiles) {
        return absolute_variable("QUILLMARSH_PROGRAM_FILES").value_or(std::filesystem::path("/opt"));
    }
    if (folder == KnownFolder::Profile) return home_folder();
    const char* variable = folder == KnownFolder::RoamingAppData ? "XDG_CONFIG_HOME"
                           : folder == KnownFolder::Downloads    ? "XDG_DOWNLOAD_DIR"
                                                                 : "XDG_DATA_HOME";
    if (auto path = absolute_variable(variable)) return *path;
    auto home = home_folder();
    if (!home) return fail(std::move(home.error()));
    switch (folder) {
        case KnownFolder::RoamingAppData: return *home / ".config";
        case KnownFolder::Downloads: return *home / "Downloads";
        default: return *home / ".local" / "share";
    }
}

}  // namespace quillmarsh::platform
