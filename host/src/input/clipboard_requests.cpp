#include "input/clipboard_requests.hpp"

#include "clipboard_watch/clipboard_files.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/common/log.hpp"

namespace quillmarsh::host::input {
namespace {

inline constexpr log::Target kLog{"quillmarsh_host::input"};

Result<std::string> read_text(platform::Clipboard& clipboard) {
    auto files = clipboard_watch::clipboard_has_files(clipboard);
    if (!files) return std::unexpected(files.error());
    if (*files) return fail(kClipboardHoldsFiles);
    auto bytes = clipboard.read(kClipboardTextFormat);
    if (!bytes) return std::unexpected(bytes.error());
    if (!*bytes) return std::string();
    return std::string((*bytes)->begin(), (*bytes)->end());
}

}  // namespace

Result<std::string> answer_clipboard_text(WorkerClipboard& clipboard, Injection& injection, ports::ClipboardText& request) {
    if (!request.text) {
        if (request.copy) {
            if (auto sent = injection.send_clipboard_shortcut(true); !sent) return std::unexpected(sent.error());
            return std::string();
        }
        return read_text(*clipboard.clipboard);
    }
    const std::string& text = *request.text;
    {
        std::lock_guard lock(clipboard.last_write->mutex);
        platform::ClipboardFormats formats;
        formats.emplace_back(kClipboardTextFormat, platform::ClipboardBytes(text.begin(), text.end()));
        auto sequence = clipboard.clipboard->write(std::move(formats));
        if (!sequence) return std::unexpected(sequence.error());
        clipboard.last_write->sequence = *sequence;
        clipboard.last_write->digest = "text:" + crypto::hex(crypto::sha256(crypto::as_bytes(text)));
        clipboard.last_write->size = text.size();
    }
    if (request.paste || request.copy) {
        if (auto sent = injection.send_clipboard_shortcut(request.copy || !request.paste); !sent) {
            return std::unexpected(sent.error());
        }
    }
    return std::string();
}

Result<std::optional<clipboard_image::ClipboardImage>> answer_clipboard_image(WorkerClipboard& clipboard,
                                                                              Injection& injection,
                                                                              ports::ClipboardImage& request) {
    using Answer = std::optional<clipboard_image::ClipboardImage>;
    if (!request.image) {
        auto files = clipboard_watch::clipboard_has_files(*clipboard.clipboard);
        if (!files) return std::unexpected(files.error());
        if (*files) return Answer{};
        return clipboard_image::read_clipboard_image(*clipboard.clipboard);
    }
    Result<std::uint32_t> written = fail("Image clipboard unavailable");
    if (request.label) {
        std::lock_guard lock(clipboard.last_write->mutex);
        written = clipboard_image::write_clipboard_image(*clipboard.clipboard, std::move(*request.image));
        if (written) {
            clipboard.last_write->sequence = *written;
            clipboard.last_write->digest = request.label->digest;
            clipboard.last_write->size = request.label->size;
        }
    } else {
        written = clipboard_image::write_clipboard_image(*clipboard.clipboard, std::move(*request.image));
    }
    if (!written) {
        log::warn(kLog, "could not write clipboard image: {}", written.error().chain_text());
        return std::unexpected(written.error());
    }
    if (request.paste) {
        if (auto sent = injection.send_clipboard_shortcut(false); !sent) return std::unexpected(sent.error());
    }
    return Answer{};
}

}  // namespace quillmarsh::host::input
