#pragma once

// The exchange's clipboard requests as the input thread answers them, in order with the viewer's keys.

#include <memory>

#include "clipboard_watch/clipboard_files.hpp"
#include "clipboard_watch/last_clipboard_write.hpp"
#include "input/injection.hpp"
#include "ports/input.hpp"
#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::host::input {

inline constexpr const char* kClipboardHoldsFiles = "The clipboard contains files. Choose Receive under Clipboard & Files.";
using clipboard_watch::kClipboardTextFormat;

struct WorkerClipboard {
    std::shared_ptr<platform::Clipboard> clipboard;
    clipboard_watch::LastClipboardWrite* last_write = &clipboard_watch::last_clipboard_write();
};

Result<std::string> answer_clipboard_text(WorkerClipboard& clipboard, Injection& injection, ports::ClipboardText& request);
Result<std::optional<clipboard_image::ClipboardImage>> answer_clipboard_image(WorkerClipboard& clipboard,
                                                                              Injection& injection,
                                                                              ports::ClipboardImage& request);

}  // namespace quillmarsh::host::input
