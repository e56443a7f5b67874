#include "quillmarsh/records/settings.hpp"

#include <array>

#include <fmt/format.h>

namespace quillmarsh::records {
namespace {

constexpr std::array<std::string_view, 13> kOperationTags{
    "clipboard-read", "clipboard-write", "copy-selection", "clipboard-image-start", "clipboard-image-chunk",
    "clipboard-image-end", "clipboard-content", "clipboard-image-read", "clipboard-image-release",
    "file-start", "file-chunk", "file-end", "cancel",
};

}  // namespace

Result<ExchangeOperation> identify_exchange_operation(const json::Value& tag) {
    const std::string* text = tag.as_string();
    if (!text) return fail(json::error_text::invalid_type(tag, "variant identifier"), ErrorKind::InvalidData);
    for (std::size_t i = 0; i < kOperationTags.size(); ++i) {
        if (kOperationTags[i] == *text) return static_cast<ExchangeOperation>(i);
    }
    return fail(json::error_text::unknown_variant(*text, kOperationTags), ErrorKind::InvalidData);
}

std::string_view exchange_operation_tag(ExchangeOperation operation) { return kOperationTags[static_cast<std::size_t>(operation)]; }

void append_attach_result(std::string& out, const AttachResult& result) {
    if (const auto* ready = std::get_if<attach::Ready>(&result)) {
        std::string player = ready->player ? fmt::format("Some({})", *ready->player) : "None";
        out += fmt::format("Ready {{ slot: {}, player: {} }}", ready->slot, player);
    } else if (const auto* unavailable = std::get_if<attach::Unavailable>(&result)) {
        out += fmt::format("Unavailable {{ reason: {} }}", json::error_text::quoted(unavailable->reason));
    } else if (const auto* failed = std::get_if<attach::Failed>(&result)) {
        out += fmt::format("Failed {{ slot: {}, reason: {} }}", failed->slot, json::error_text::quoted(failed->reason));
    }
}

}  // namespace quillmarsh::records
