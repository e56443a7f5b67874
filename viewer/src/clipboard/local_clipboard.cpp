#include "clipboard/local_clipboard.hpp"

#include <algorithm>
#include <cstdlib>

#include "quillmarsh/common/log.hpp"
#include "quillmarsh/exchange/limits.hpp"
#include "quillmarsh/exchange/uri_list.hpp"
#include "quillmarsh/png/png.hpp"

namespace quillmarsh::viewer::clipboard {
namespace {

constexpr log::Target kLog{"quillmarsh_client::clipboard"};
constexpr const char* kFileList = "text/uri-list";
constexpr const char* kTooManyPixels = "Clipboard images are limited to 16 megapixels.";
// The host's limits: a side, the pixels and the decoded samples, all read from the header first.
constexpr png::DecodeLimits kPictureLimits{.side = 8192, .pixels = 16'777'216, .sample_bytes = 67'108'864};

Result<bool> offers(platform::Clipboard& clipboard, std::string_view format) {
    auto formats = clipboard.formats();
    if (!formats) return fail(std::move(formats.error()));
    return std::find(formats->begin(), formats->end(), format) != formats->end();
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_local_clipboard_png(std::uint32_t width, std::uint32_t height,
                                                             std::span<const std::uint8_t> rgba) {
    return png::encode_rgba(width, height, rgba);
}

Result<std::vector<std::string>> read_copied_files(platform::Clipboard& clipboard) {
    auto listed = offers(clipboard, kFileList);
    if (!listed) return fail(std::move(listed.error()));
    if (!*listed) return std::vector<std::string>{};
    auto bytes = clipboard.read(kFileList);
    if (!bytes) return fail(std::move(bytes.error()));
    if (!*bytes) return std::vector<std::string>{};
    auto paths = quillmarsh::exchange::decode_uri_list(std::string_view(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size()));
    if (!paths) return fail(std::move(paths.error()));
    if (paths->size() > quillmarsh::exchange::kCopiedFilesRead) return fail("Send up to 20 files at a time.");
    return paths;
}

Result<LocalClipboard> read_clipboard_for_sync(platform::Clipboard& clipboard) {
    auto formats = clipboard.formats();
    if (!formats) return fail(std::move(formats.error()).context("Could not read the clipboard image"));
    const auto offered = [&](std::string_view format) { return std::find(formats->begin(), formats->end(), format) != formats->end(); };
    if (offered(kFileList)) return local::Nothing{};
    // Only an offered picture is asked for: some owners answer any target with their text.
    auto picture = offered("image/png") ? clipboard.read("image/png") : Result<std::optional<platform::ClipboardBytes>>(std::nullopt);
    if (!picture) return fail(std::move(picture.error()).context("Could not read the clipboard image"));
    if (*picture) {
        auto decoded = png::decode_rgba(**picture, kPictureLimits, kTooManyPixels);
        if (!decoded) {
            if (decoded.error().message() == kTooManyPixels) return fail(kTooManyPixels);
            return fail(std::move(decoded.error()).context("Could not read the clipboard image"));
        }
        auto encoded = encode_local_clipboard_png(decoded->width, decoded->height, decoded->bytes);
        if (!encoded) return fail(std::move(encoded.error()));
        if (encoded->size() > quillmarsh::exchange::kImageLimit) {
            log::debug(kLog, "clipboard image over 64 MB is not synced");
            return local::Nothing{};
        }
        return local::Png{std::move(*encoded)};
    }
    auto text = clipboard.read("UTF8_STRING");
    if (!text) return fail(std::move(text.error()).context("Could not read the clipboard text"));
    if (!*text) return local::Nothing{};
    if ((*text)->size() > quillmarsh::exchange::kTextLimit) {
        log::debug(kLog, "clipboard text over 4 MB is not synced");
        return local::Nothing{};
    }
    return local::Text{std::string((*text)->begin(), (*text)->end())};
}

Result<void> write_local_clipboard(platform::Clipboard& clipboard, LocalClipboardWrite content) {
    platform::ClipboardFormats formats;
    if (auto* text = std::get_if<local::Text>(&content)) {
        formats.emplace_back("UTF8_STRING", platform::ClipboardBytes(text->text.begin(), text->text.end()));
    } else {
        // Decoded within the host's limits, so a small file that claims a huge picture is refused.
        auto decoded = png::decode_rgba(std::get<local::Png>(content).bytes, kPictureLimits, kTooManyPixels);
        if (!decoded) return fail(std::move(decoded.error()));
        auto encoded = png::encode_rgba(decoded->width, decoded->height, decoded->bytes);
        if (!encoded) return fail(std::move(encoded.error()));
        formats.emplace_back("image/png", std::move(*encoded));
    }
    auto written = clipboard.write(std::move(formats));
    if (!written) return fail(std::move(written.error()));
    return {};
}

Result<LocalClipboard> SystemClipboard::read() { return read_clipboard_for_sync(*clipboard_); }
Result<void> SystemClipboard::write(LocalClipboardWrite content) { return write_local_clipboard(*clipboard_, std::move(content)); }
Result<std::vector<std::string>> SystemClipboard::read_copied_files() { return clipboard::read_copied_files(*clipboard_); }

std::shared_ptr<LocalClipboardAccess> open_system_clipboard() {
    if (std::getenv("DISPLAY") == nullptr) return nullptr;
    auto opened = platform::open_x11_clipboard();
    if (!opened) {
        log::warn(kLog, "no system clipboard: {}", opened.error().chain_text());
        return nullptr;
    }
    return std::make_shared<SystemClipboard>(std::shared_ptr<platform::Clipboard>(std::move(*opened)));
}

}  // namespace quillmarsh::viewer::clipboard
