#pragma once

// Copied-file lists on the host's clipboard ("text/uri-list").

#include <cstdint>
#include <string>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::host::clipboard_watch {

// Clipboard text, as UTF-8.
inline constexpr const char* kClipboardTextFormat = "UTF8_STRING";

struct CopiedFile {
    std::string name;  // the last path component, lossy UTF-8
    std::string path;  // bytes as the file system has them
    std::uint64_t size = 0;
    bool dir = false;
};

// Whether the clipboard offers a file list; the owner's silence gives the busy text.
Result<bool> clipboard_has_files(platform::Clipboard& clipboard);

// The copied files, at most 1024; an empty list when the clipboard holds none.
Result<std::vector<CopiedFile>> read_clipboard_files(platform::Clipboard& clipboard);

// Puts the files on the clipboard as its whole content; yields the clipboard's sequence number after it.
Result<std::uint32_t> write_clipboard_files(platform::Clipboard& clipboard, const std::vector<std::string>& paths);

}  // namespace quillmarsh::host::clipboard_watch
