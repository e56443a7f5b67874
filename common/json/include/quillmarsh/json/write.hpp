#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/json/value.hpp"

namespace quillmarsh::json {

// Number and string texts, appended to `out`.
void append_float(std::string& out, double value);        // 12.0, 0.00001, 1e+16, null when not finite
void append_short_float(std::string& out, float value);   // the same with float32 digits and limits
void write_json_f64(std::string& out, double value);      // whole values below 1e9 as integers: 1, -3, 0
void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::uint64_t value);
void append_integer(std::string& out, std::int64_t value);

enum class Layout {
    Compact,  // no whitespace at all
    Pretty,   // two-space indent, ": " after names, no line break at the end
};

// Writes JSON tokens into a growing buffer; keeps the commas and, in the pretty layout, the indent.
class Writer {
public:
    explicit Writer(std::string& out, Layout layout = Layout::Compact) : out_(out), pretty_(layout == Layout::Pretty) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }
    // A member name; the next value written is its value.
    void name(std::string_view name);

    void null() { item(); out_ += "null"; }
    void boolean(bool b) { item(); out_ += b ? "true" : "false"; }
    void integer(std::uint64_t v) { item(); append_integer(out_, v); }
    void integer(std::int64_t v) { item(); append_integer(out_, v); }
    void floating(double v) { item(); append_float(out_, v); }
    void short_float(float v) { item(); append_short_float(out_, v); }
    void compact_number(double v) { item(); write_json_f64(out_, v); }
    void string(std::string_view s) { item(); append_string(out_, s); }
    // A whole value; with `sorted_names` every object's members are written in ascending byte order.
    void value(const Value& v, bool sorted_names = false);

    std::string& buffer() { return out_; }

private:
    void open(char bracket);
    void close(char bracket);
    void item();
    void newline(std::size_t depth);

    std::string& out_;
    bool pretty_;
    bool after_name_ = false;
    // Per open container: whether it holds an element yet.
    std::vector<bool> filled_;
};

// A whole value as text.
std::string to_text(const Value& value, Layout layout = Layout::Compact);
// The one-line form with every object's members sorted by name.
std::string to_sorted_text(const Value& value);

}  // namespace quillmarsh::json
