#include "bridge/action.hpp"

namespace quillmarsh::viewer::bridge {

json::Status read_usize(const json::Value& value, std::uint64_t& out, const json::ReadContext&) {
    namespace text = json::error_text;
    if (const std::uint64_t* number = value.as_unsigned()) {
        out = *number;
        return {};
    }
    if (value.as_negative()) return json::refuse(text::invalid_value(text::unexpected(value), "usize"), value);
    return json::refuse(text::invalid_type(value, "usize"), value);
}

}  // namespace quillmarsh::viewer::bridge
