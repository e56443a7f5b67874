#include "clipboard_watch/clipboard_files.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/exchange/uri_list.hpp"

namespace quillmarsh::host::clipboard_watch {
namespace fs = std::filesystem;
namespace {

constexpr const char* kFileList = "text/uri-list";

}  // namespace

Result<bool> clipboard_has_files(platform::Clipboard& clipboard) {
    auto formats = clipboard.formats();
    if (!formats) return std::unexpected(formats.error());
    return std::find(formats->begin(), formats->end(), kFileList) != formats->end();
}

Result<std::vector<CopiedFile>> read_clipboard_files(platform::Clipboard& clipboard) {
    auto list = clipboard.read(kFileList);
    if (!list) return std::unexpected(list.error());
    std::vector<CopiedFile> files;
    if (!*list) return files;
    auto paths = quillmarsh::exchange::decode_uri_list(
        std::string_view(reinterpret_cast<const char*>((*list)->data()), (*list)->size()));
    if (!paths) return std::unexpected(paths.error());
    if (paths->size() > quillmarsh::exchange::kCopiedFilesRead) {
        return fail("Too many files were copied. Copy up to 20 at a time.");
    }
    for (const std::string& path : *paths) {
        const fs::path entry(path);
        std::string last = entry.filename().string();
        if (last.empty()) last = entry.parent_path().filename().string();  // "/a/b/" names b
        if (last.empty()) return fail("This file name is not supported.");
        std::error_code error;
        const fs::file_status status = fs::status(entry, error);
        if (error || !fs::exists(status)) {
            return fail(Error(error ? error.message() : "no such file").context("A copied file is no longer available."));
        }
        const bool dir = fs::is_directory(status);
        const std::uint64_t size = dir ? 0 : fs::file_size(entry, error);
        if (error) return fail(Error(error.message()).context("A copied file is no longer available."));
        files.push_back(CopiedFile{.name = cli::lossy_utf8(last), .path = path, .size = size, .dir = dir});
    }
    return files;
}

Result<std::uint32_t> write_clipboard_files(platform::Clipboard& clipboard, const std::vector<std::string>& paths) {
    const std::string list = quillmarsh::exchange::encode_uri_list(paths);
    return clipboard.write({{kFileList, platform::ClipboardBytes(list.begin(), list.end())}});
}

}  // namespace quillmarsh::host::clipboard_watch
