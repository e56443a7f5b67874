#include "quillmarsh/records/settings.hpp"

#include <fmt/format.h>

namespace quillmarsh::records {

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
