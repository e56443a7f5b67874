#pragma once

// One clipboard item of the viewer, text or a PNG picture, to the host's clipboard.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "exchange/requests.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange_v2 {

struct ClipboardItem {
    exchange::ClipboardKind kind = exchange::ClipboardKind::Text;
    std::vector<std::uint8_t> bytes;  // the UTF-8 text, or the PNG file
};

// Holds the transfer lock, records the item's label as sent and puts the old one back on failure.
runtime::awaitable<Result<void>> paste_clipboard_on_host(std::shared_ptr<exchange::ExchangeState> state, ClipboardItem item,
                                                         bool paste);
// The protocol's limits, then "clipboard-write", the picture's chunks, or one second-protocol item.
runtime::awaitable<Result<void>> send_clipboard_content(std::shared_ptr<exchange::ExchangeState> state,
                                                        const ClipboardItem& item, bool paste);
// One item of a second-protocol batch; the host's saved name.
runtime::awaitable<Result<std::string>> run_transfer(std::shared_ptr<exchange::ExchangeState> state,
                                                     const exchange::CancelFlag& cancel, std::string kind, std::string name,
                                                     std::uint64_t size, std::string batch, bool paste,
                                                     std::span<const std::uint8_t> bytes);

}  // namespace quillmarsh::viewer::exchange_v2
