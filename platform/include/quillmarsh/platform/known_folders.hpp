#pragma once

// Known folders (SHGetKnownFolderPath). On this machine they are the XDG base folders.

#include <filesystem>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

enum class KnownFolder {
    RoamingAppData,  // $XDG_CONFIG_HOME, else ~/.config
    LocalAppData,    // $XDG_DATA_HOME, else ~/.local/share
};

// The folder's path; fails when neither its variable nor a home folder is known. Creates nothing.
Result<std::filesystem::path> known_folder_path(KnownFolder folder);

}  // namespace quillmarsh::platform
