#include "config/config_paths.hpp"

#include <cstdlib>

#include "quillmarsh/platform/known_folders.hpp"

namespace quillmarsh::host::config {
namespace {

enum class Folder { Config, Data };

Result<std::filesystem::path> folder_path(Folder folder) {
    if (const char* value = std::getenv(kConfigDirVariable)) return std::filesystem::path(value);
    // Both known folders must resolve, although each path uses one of them.
    auto local = platform::known_folder_path(platform::KnownFolder::LocalAppData);
    auto roaming = platform::known_folder_path(platform::KnownFolder::RoamingAppData);
    if (!local || !roaming) return fail("could not determine a config directory for this user");
    auto product = std::filesystem::path("quillmarsh") / "quillmarsh-host";
    return folder == Folder::Config ? *roaming / product / "config" : *local / product / "data";
}

}  // namespace

Result<std::filesystem::path> config_file_path() {
    auto folder = folder_path(Folder::Config);
    if (!folder) return folder;
    return *folder / "config.json";
}

Result<std::filesystem::path> config_dir() {
    auto file = config_file_path();
    if (!file) return file;
    if (!file->has_parent_path()) return fail("the config file has no folder");
    return file->parent_path();
}

Result<std::filesystem::path> log_file_path() {
    auto folder = folder_path(Folder::Data);
    if (!folder) return folder;
    return *folder / "host.log";
}

}  // namespace quillmarsh::host::config
