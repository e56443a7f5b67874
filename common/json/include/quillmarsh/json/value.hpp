#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quillmarsh::json {

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
// Members in document order; a name given twice is kept twice so readers can refuse it.
using Object = std::vector<Member>;

enum class Kind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

// One parsed JSON value, held whole; numbers keep their kind (unsigned, negative, float).
class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : data_(b) {}
    Value(std::uint64_t u) : data_(u) {}
    Value(std::int64_t i) { if (i < 0) data_ = i; else data_ = static_cast<std::uint64_t>(i); }
    Value(int i) : Value(static_cast<std::int64_t>(i)) {}
    Value(unsigned u) : Value(static_cast<std::uint64_t>(u)) {}
    Value(double d) : data_(d) {}
    Value(std::string s) : data_(std::move(s)) {}
    Value(std::string_view s) : data_(std::string(s)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(Array a) : data_(std::move(a)) {}
    Value(Object o) : data_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(data_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_number() const { return kind() == Kind::Unsigned || kind() == Kind::Negative || kind() == Kind::Float; }

    const bool* as_bool() const { return std::get_if<bool>(&data_); }
    const std::uint64_t* as_unsigned() const { return std::get_if<std::uint64_t>(&data_); }
    const std::int64_t* as_negative() const { return std::get_if<std::int64_t>(&data_); }
    const double* as_float() const { return std::get_if<double>(&data_); }
    const std::string* as_string() const { return std::get_if<std::string>(&data_); }
    const Array* as_array() const { return std::get_if<Array>(&data_); }
    const Object* as_object() const { return std::get_if<Object>(&data_); }
    Array* as_array() { return std::get_if<Array>(&data_); }
    Object* as_object() { return std::get_if<Object>(&data_); }
    std::string* as_string() { return std::get_if<std::string>(&data_); }
    // Any number as a double (integers rounded to the nearest double); nullptr-safe: 0 for non-numbers.
    double to_double() const;

    // The first member named `name` of an object, or nullptr.
    const Value* find(std::string_view name) const;
    // Sets a member of an object value (turning a null value into an empty object), keeping members
    // sorted by name in ascending byte order as generic values are written.
    Value& set(std::string_view name, Value value);
    // Appends to an array value (turning a null value into an empty array).
    Value& push_back(Value value);

    // One past the value's last byte in the text it was parsed from; 0 for a value built in code.
    std::size_t source_end() const { return source_end_; }
    void set_source_end(std::size_t end) { source_end_ = static_cast<std::uint32_t>(end); }

    friend bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

private:
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
    std::uint32_t source_end_ = 0;
};

// The free-form form of a value: in every object one member per name (the last one given wins),
// sorted by name in ascending byte order.
Value normalized(Value value);

}  // namespace quillmarsh::json
