#pragma once

// The system clipboard (OpenClipboard and friends). On this machine the X11 CLIPBOARD selection:
// formats are selection targets ("UTF8_STRING", "image/png", "text/uri-list", ...).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::platform {

using ClipboardBytes = std::vector<std::uint8_t>;
// One clipboard content in every format it offers, written in one ownership.
using ClipboardFormats = std::vector<std::pair<std::string, ClipboardBytes>>;

inline constexpr const char* kClipboardBusy = "The clipboard is busy. Please try again.";

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Counts every change of the clipboard's owner, the clipboard's own writes included.
    virtual std::uint32_t sequence_number() = 0;
    // The formats offered now; empty when nobody owns the clipboard.
    virtual Result<std::vector<std::string>> formats() = 0;
    // None when the format is not offered; the busy text when the owner does not answer within a second.
    virtual Result<std::optional<ClipboardBytes>> read(const std::string& format) = 0;
    // Takes the clipboard; returns once its own change is counted by `sequence_number`.
    virtual Result<std::uint32_t> write(ClipboardFormats formats) = 0;
};

// The clipboard of DISPLAY's server, served by one connection and one thread of its own.
Result<std::unique_ptr<Clipboard>> open_x11_clipboard();
// This process's one clipboard connection, opened on first use and kept while the process runs: what
// it writes stays on the clipboard until another owner takes it, and its counter is the process's
// only one, so every writer's record of its own change matches what the readers count. None without
// a display.
std::shared_ptr<Clipboard> process_clipboard();
// A clipboard kept in memory, for unit tests.
std::unique_ptr<Clipboard> in_memory_clipboard();

}  // namespace quillmarsh::platform
