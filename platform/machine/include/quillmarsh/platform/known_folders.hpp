#pragma once

// Known folders (SHGetKnownFolderPath). On this machine the XDG base folders, and /opt for programs.

#include <filesystem>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

enum class KnownFolder {
    RoamingAppData,  // $XDG_CONFIG_HOME, else ~/.config
    LocalAppData,    // $XDG_DATA_HOME, else ~/.local/share
    ProgramFiles,    // /opt; $QUILLMARSH_PROGRAM_FILES in tests. Not the caller's ProgramFiles variable.
    Downloads,       // $XDG_DOWNLOAD_DIR, else ~/Downloads
    Profile,         // $HOME
};

// The folder's path; fails when neither its variable nor a home folder is known. Creates nothing.
Result<std::filesystem::path> known_folder_path(KnownFolder folder);

}  // namespace quillmarsh::platform
