#include "quillmarsh/json/value.hpp"

#include <algorithm>

namespace quillmarsh::json {

double Value::to_double() const {
    if (auto u = as_unsigned()) return static_cast<double>(*u);
    if (auto i = as_negative()) return static_cast<double>(*i);
    if (auto d = as_float()) return *d;
    return 0;
}

const Value* Value::find(std::string_view name) const {
    const Object* members = as_object();
    if (!members) return nullptr;
    for (const Member& m : *members) {
        if (m.first == name) return &m.second;
    }
    return nullptr;
}

Value& Value::set(std::string_view name, Value value) {
    if (is_null()) data_ = Object{};
    Object& members = std::get<Object>(data_);
    // Members built in name order go to the end without a search.
    if (members.empty() || members.back().first < name) {
        members.emplace_back(std::string(name), std::move(value));
        return *this;
    }
    auto at = std::lower_bound(members.begin(), members.end(), name,
                               [](const Member& m, std::string_view n) { return m.first < n; });
    if (at != members.end() && at->first == name) {
        at->second = std::move(value);
    } else {
        members.emplace(at, std::string(name), std::move(value));
    }
    return *this;
}

Value& Value::push_back(Value value) {
    if (is_null()) data_ = Array{};
    std::get<Array>(data_).push_back(std::move(value));
    return *this;
}

Value normalized(Value value) {
    if (Array* items = value.as_array()) {
        for (Value& item : *items) item = normalized(std::move(item));
    } else if (Object* members = value.as_object()) {
        Value result = Object{};
        for (Member& m : *members) result.set(m.first, normalized(std::move(m.second)));
        return result;
    }
    return value;
}

}  // namespace quillmarsh::json
