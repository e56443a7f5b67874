#include "exchange/temporary_folder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace quillmarsh::host::exchange {
namespace fs = std::filesystem;

Result<fs::path> clipboard_items_folder() {
    if (const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR"); runtime_dir != nullptr && runtime_dir[0] == '/') {
        return fs::path(runtime_dir) / "Quillmarsh-clipboard";
    }
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp != nullptr && tmp[0] == '/' ? fs::path(tmp) : fs::path("/tmp");
    const fs::path own = base / ("quillmarsh-" + std::to_string(::getuid()));
    if (::mkdir(own.c_str(), 0700) != 0 && errno != EEXIST) return fail("Could not create a temporary folder.");
    struct stat info {};
    if (::lstat(own.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
        (info.st_mode & 0077) != 0) {
        return fail("The temporary folder is not this user's own.");
    }
    return own / "Quillmarsh-clipboard";
}

}  // namespace quillmarsh::host::exchange
