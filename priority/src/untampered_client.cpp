#include "untampered_client.hpp"

#include <algorithm>
#include <array>

#include "quillmarsh/platform/process_modules.hpp"
#include "quillmarsh/platform/system_library.hpp"

namespace quillmarsh::priority {
namespace {

constexpr std::array<const char*, 6> kSystemLibraryFolders = {"/usr/lib", "/lib", "/usr/lib64", "/lib64",
                                                             "/usr/lib32", "/lib32"};

// `file` lies in `folder` or below it; both absolute, compared by their parts.
bool below(const std::filesystem::path& file, std::filesystem::path folder) {
    folder = folder.lexically_normal();
    if (!folder.has_filename()) folder = folder.parent_path();
    if (!folder.is_absolute()) return false;
    auto [in_folder, in_file] = std::mismatch(folder.begin(), folder.end(), file.begin(), file.end());
    return in_folder == folder.end() && in_file != file.end();
}

}  // namespace

bool loader_variable_set(const std::vector<std::string>& environment) {
    return std::any_of(environment.begin(), environment.end(),
                       [](const std::string& entry) { return entry.starts_with("LD_"); });
}

std::optional<std::filesystem::path> foreign_module(const std::vector<std::filesystem::path>& modules,
                                                    const std::filesystem::path& image) {
    // Code may come from the system's library folders and the machine's System32 folder, which
    // only the system fills, and from the image's own folder itself (not its subfolders), which
    // the allow list already requires to be protected from other users; anything else is foreign.
    const auto system32 = platform::system_folder();
    auto trusted = [&](const std::filesystem::path& module) {
        if (module.parent_path() == image.parent_path()) return true;
        if (below(module, system32)) return true;
        return std::any_of(kSystemLibraryFolders.begin(), kSystemLibraryFolders.end(),
                           [&](const char* folder) { return below(module, folder); });
    };
    auto found = std::find_if_not(modules.begin(), modules.end(), trusted);
    if (found == modules.end()) return std::nullopt;
    return *found;
}

bool client_untampered(pid_t pid, const std::filesystem::path& image) {
    auto environment = platform::process_environment(pid);
    if (!environment || loader_variable_set(*environment)) return false;
    auto modules = platform::process_modules(pid);
    return modules && !foreign_module(*modules, image);
}

}  // namespace quillmarsh::priority
