#include "clipboard_watch/clipboard_snapshot.hpp"

#include <mutex>
#include <optional>

#include "clipboard_image/clipboard_image.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/exchange/host_messages.hpp"
#include "quillmarsh/exchange/limits.hpp"

namespace quillmarsh::host::clipboard_watch {
namespace ex = quillmarsh::exchange;
namespace {

// Every entry read is listed: a list past the reader's 1024 entries never gets here.
ClipboardSnapshot announce(std::vector<CopiedFile> files, const std::optional<ex::ClipboardDigest>& digest) {
    std::vector<records::RemoteFile> remote;
    remote.reserve(files.size());
    for (const CopiedFile& file : files) remote.push_back({file.name, file.size, file.dir});
    std::string event = ex::clipboard_changed_text(remote, digest);
    return {std::move(files), std::move(event)};
}

std::optional<ex::ClipboardDigest> text_digest(const platform::ClipboardBytes& text) {
    if (text.empty() || text.size() > ex::kTextLimit) return std::nullopt;
    return ex::ClipboardDigest{"text:" + crypto::hex(crypto::sha256(text)), text.size()};
}

}  // namespace

ClipboardSnapshot clipboard_snapshot(platform::Clipboard& clipboard, LastClipboardWrite& last_write, std::uint32_t sequence) {
    auto read = read_clipboard_files(clipboard);
    std::vector<CopiedFile> files = read ? std::move(*read) : std::vector<CopiedFile>{};
    std::unique_lock lock(last_write.mutex);
    if (!files.empty()) return announce(std::move(files), std::nullopt);
    if (auto has_files = clipboard_has_files(clipboard); !has_files || *has_files) return announce({}, std::nullopt);
    if (!last_write.digest.empty() && last_write.sequence == sequence) {
        return announce({}, ex::ClipboardDigest{last_write.digest, last_write.size});
    }
    // A picture that cannot be read or encoded is announced without a digest, never as its text.
    auto picture = clipboard_image::read_clipboard_image(clipboard);
    if (!picture) return announce({}, std::nullopt);
    if (*picture) {
        lock.unlock();
        auto png = clipboard_image::encode_clipboard_png(std::move(**picture));
        if (!png) return announce({}, std::nullopt);
        return announce({}, ex::ClipboardDigest{"image:" + crypto::hex(crypto::sha256(*png)), png->size()});
    }
    auto text = clipboard.read(kClipboardTextFormat);
    lock.unlock();
    if (!text || !*text) return announce({}, std::nullopt);
    return announce({}, text_digest(**text));
}

}  // namespace quillmarsh::host::clipboard_watch
