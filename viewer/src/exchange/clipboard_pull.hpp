#pragma once

// The host's clipboard text or picture: "clipboard-content" first, "pull-clipboard" when the first
// protocol refuses it as too large.

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "exchange/requests.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange {

namespace pulled {
struct Text {
    std::string text;
    std::string label;
};
struct Image {
    std::vector<std::uint8_t> png;
    std::string label;
};
struct Nothing {};
}  // namespace pulled
using PulledItem = std::variant<pulled::Text, pulled::Image, pulled::Nothing>;

// The caller holds the transfer lock. Sync mode: unusable content and recent labels give Nothing.
runtime::awaitable<Result<PulledItem>> fetch_clipboard_content(std::shared_ptr<ExchangeState> state, bool sync_mode);

// The user's pull: the text or the picture's PNG bytes.
using RemoteClipboard = std::variant<std::string, std::vector<std::uint8_t>>;
runtime::awaitable<Result<RemoteClipboard>> pull_remote_clipboard(std::shared_ptr<ExchangeState> state);

}  // namespace quillmarsh::viewer::exchange
