#include "exchange/greeting.hpp"

namespace quillmarsh::viewer::exchange {
namespace {

// An unsigned integer from 1 to the maximum, else the maximum.
std::uint64_t clamped(const json::Value& message, std::string_view name, std::uint64_t maximum) {
    const json::Value* member = message.find(name);
    if (member == nullptr || member->as_unsigned() == nullptr) return maximum;
    const std::uint64_t value = *member->as_unsigned();
    return value >= 1 && value <= maximum ? value : maximum;
}

}  // namespace

std::optional<Greeting> read_greeting(const json::Value& message) {
    const json::Value* ready = message.find("ready");
    if (ready == nullptr || ready->as_bool() == nullptr || !*ready->as_bool()) return std::nullopt;
    Greeting greeting;
    const json::Value* version = message.find("exchange");
    if (version != nullptr && version->as_unsigned() != nullptr && *version->as_unsigned() == 2) greeting.version = 2;
    const HostLimits most;
    greeting.limits = HostLimits{.file_limit = clamped(message, "fileLimit", most.file_limit),
                                 .batch_limit = clamped(message, "batchLimit", most.batch_limit),
                                 .batch_files = clamped(message, "batchFiles", most.batch_files),
                                 .text_limit = clamped(message, "textLimit", most.text_limit),
                                 .image_limit = clamped(message, "imageLimit", most.image_limit)};
    const json::Value* events = message.find("clipboardEvents");
    greeting.clipboard_events = events != nullptr && events->as_bool() != nullptr && *events->as_bool();
    return greeting;
}

}  // namespace quillmarsh::viewer::exchange
