#include "quillmarsh/platform/system_library.hpp"

#include <cstdlib>
#include <mutex>

#include <dlfcn.h>

namespace quillmarsh::platform {

namespace {

std::mutex folder_mutex;
std::filesystem::path* folder_override = nullptr;

}  // namespace

std::filesystem::path system_folder() {
    std::lock_guard lock(folder_mutex);
    if (folder_override != nullptr) return *folder_override;
    if (const char* configured = std::getenv("QUILLMARSH_SYSTEM_FOLDER"); configured != nullptr && *configured != 0) {
        return configured;
    }
    return "/usr/lib/quillmarsh/system32";
}

void set_system_folder(std::filesystem::path folder) {
    std::lock_guard lock(folder_mutex);
    static std::filesystem::path stored;
    stored = std::move(folder);
    folder_override = &stored;
}

Result<void*> load_system_library(std::string_view name) {
    if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..") {
        return fail(fmt::format("{:?} is not a library file name", std::string(name)));
    }
    const std::filesystem::path folder = system_folder();
    if (!folder.is_absolute()) return fail(fmt::format("system folder {} is not an absolute path", folder.string()));
    const std::filesystem::path path = folder / std::string(name);
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        return fail(fmt::format("cannot load {}: {}", path.string(), why != nullptr ? why : "unknown error"));
    }
    return module;
}

void* get_proc_address(void* module, const char* name) { return module != nullptr ? dlsym(module, name) : nullptr; }

}  // namespace quillmarsh::platform
