#include "update/updates_folder.hpp"

#include <chrono>
#include <system_error>

#include <fmt/format.h>

namespace quillmarsh::host::update {
namespace {

Error io_error(const std::error_code& code, std::string_view what, const std::filesystem::path& path) {
    return Error(code.message()).context(fmt::format("could not {} {}", what, path.string()));
}

}  // namespace

std::filesystem::path updates_folder(const std::filesystem::path& config_folder) { return config_folder / "updates"; }

Result<void> clean_updates_folder(const std::filesystem::path& config_folder, std::optional<std::string_view> keep,
                                  std::filesystem::file_time_type now) {
    const auto folder = updates_folder(config_folder);
    std::error_code code;
    std::filesystem::directory_iterator items(folder, code);
    if (code == std::errc::no_such_file_or_directory) return {};
    if (code) return fail(io_error(code, "list", folder));
    for (auto it = items; it != std::filesystem::directory_iterator(); it.increment(code)) {
        if (code) return fail(io_error(code, "list", folder));
        const auto& item = *it;
        if (keep && item.path().filename() == *keep) continue;
        bool directory = item.is_directory(code);
        if (code) return fail(io_error(code, "read", item.path()));
        if (directory) continue;
        auto modified = item.last_write_time(code);
        if (code) return fail(io_error(code, "read", item.path()));
        if (modified < now && now - modified > std::chrono::seconds(3600)) {
            std::filesystem::remove(item.path(), code);
            if (code) return fail(io_error(code, "delete", item.path()));
        }
    }
    return {};
}

}  // namespace quillmarsh::host::update
