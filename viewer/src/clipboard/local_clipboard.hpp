#pragma once

// The viewer's own clipboard as the exchange reaches it: copied files, text or a PNG picture within
// the exchange's sizes, and writes of what came from the host. Every call blocks.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::viewer::clipboard {

namespace local {
struct Text {
    std::string text;
};
struct Png {
    std::vector<std::uint8_t> bytes;
};
struct Nothing {};
}  // namespace local
using LocalClipboard = std::variant<local::Text, local::Png, local::Nothing>;
using LocalClipboardWrite = std::variant<local::Text, local::Png>;

class LocalClipboardAccess {
public:
    virtual ~LocalClipboardAccess() = default;
    virtual std::optional<std::uint32_t> sequence_number() = 0;
    virtual Result<LocalClipboard> read() = 0;
    virtual Result<void> write(LocalClipboardWrite content) = 0;
};

// The system clipboard through a platform clipboard (the X display's here).
class SystemClipboard final : public LocalClipboardAccess {
public:
    explicit SystemClipboard(std::shared_ptr<platform::Clipboard> clipboard) : clipboard_(std::move(clipboard)) {}
    std::optional<std::uint32_t> sequence_number() override { return clipboard_->sequence_number(); }
    Result<LocalClipboard> read() override;
    Result<void> write(LocalClipboardWrite content) override;
    Result<std::vector<std::string>> read_copied_files();

private:
    std::shared_ptr<platform::Clipboard> clipboard_;
};

// The system clipboard of this display; none without one (nothing then syncs).
std::shared_ptr<LocalClipboardAccess> open_system_clipboard();

Result<std::vector<std::string>> read_copied_files(platform::Clipboard& clipboard);
Result<LocalClipboard> read_clipboard_for_sync(platform::Clipboard& clipboard);
Result<void> write_local_clipboard(platform::Clipboard& clipboard, LocalClipboardWrite content);
Result<std::vector<std::uint8_t>> encode_local_clipboard_png(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint8_t> rgba);

}  // namespace quillmarsh::viewer::clipboard
