#include <mutex>

#include "quillmarsh/platform/clipboard.hpp"

namespace quillmarsh::platform {
namespace {

class InMemoryClipboard final : public Clipboard {
public:
    std::uint32_t sequence_number() override {
        std::lock_guard lock(mutex_);
        return sequence_;
    }
    Result<std::vector<std::string>> formats() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> names;
        for (const auto& [name, bytes] : formats_) names.push_back(name);
        return names;
    }
    Result<std::optional<ClipboardBytes>> read(const std::string& format) override {
        std::lock_guard lock(mutex_);
        for (const auto& [name, bytes] : formats_) {
            if (name == format) return std::optional<ClipboardBytes>(bytes);
        }
        return std::optional<ClipboardBytes>();
    }
    Result<std::uint32_t> write(ClipboardFormats formats) override {
        std::lock_guard lock(mutex_);
        formats_ = std::move(formats);
        return ++sequence_;
    }

private:
    std::mutex mutex_;
    std::uint32_t sequence_ = 0;
    ClipboardFormats formats_;
};

}  // namespace

std::unique_ptr<Clipboard> in_memory_clipboard() { return std::make_unique<InMemoryClipboard>(); }

}  // namespace quillmarsh::platform
