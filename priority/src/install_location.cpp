#include "install_location.hpp"

#include "quillmarsh/platform/known_folders.hpp"
#include "quillmarsh/platform/machine_settings.hpp"

namespace quillmarsh::priority {

std::expected<std::filesystem::path, std::string> installed_exe_path() {
    // The known folder, not the caller's ProgramFiles variable, which any user can point anywhere.
    auto program_files = platform::known_folder_path(platform::KnownFolder::ProgramFiles);
    if (!program_files) return std::unexpected(std::string("ProgramFiles is not set"));
    return *program_files / "Quillmarsh" / (std::string("quillmarsh-priority") + platform::kExecutableSuffix);
}

}  // namespace quillmarsh::priority
