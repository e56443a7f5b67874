#pragma once

#include <string>
#include <string_view>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::json {

// The text member `name` of an object, or nullptr when it is missing or not text.
inline const std::string* text_member(const Value& object, std::string_view name) {
    const Value* member = object.find(name);
    return member ? member->as_string() : nullptr;
}

}  // namespace quillmarsh::json
