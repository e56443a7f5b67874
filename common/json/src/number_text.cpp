#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>

#include "quillmarsh/json/write.hpp"

namespace quillmarsh::json {
namespace {

struct Limits {
    int lowest_plain;   // smallest decimal exponent written without an exponent
    int highest_plain;  // largest decimal exponent written without an exponent
};

// Lays out the shortest round-trip digits of a finite value by its decimal exponent.
template <class F>
void append_layout(std::string& out, F value, Limits limits) {
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    char buffer[40];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    std::size_t e_at = text.find('e');
    std::string_view mantissa = text.substr(0, e_at);
    int exponent = 0;
    std::string_view exponent_text = text.substr(e_at + 1);
    if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    char digit_buffer[24];
    std::size_t digit_count = 0;
    for (char c : mantissa) {
        if (c != '.') digit_buffer[digit_count++] = c;
    }
    std::string_view digits(digit_buffer, digit_count);
    int n = static_cast<int>(digits.size());
    if (exponent >= limits.lowest_plain && exponent <= limits.highest_plain) {
        if (exponent >= n - 1) {
            out += digits;
            out.append(static_cast<std::size_t>(exponent - n + 1), '0');
            out += ".0";
        } else if (exponent >= 0) {
            out.append(digits.substr(0, static_cast<std::size_t>(exponent + 1)));
            out += '.';
            out.append(digits.substr(static_cast<std::size_t>(exponent + 1)));
        } else {
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out += digits;
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits.substr(1));
    }
    out += exponent < 0 ? "e-" : "e+";
    append_integer(out, static_cast<std::int64_t>(exponent < 0 ? -exponent : exponent));
}

}  // namespace

void append_float(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_layout(out, value, Limits{-5, 15});
}

void append_short_float(std::string& out, float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    append_layout(out, value, Limits{-6, 12});
}

void write_json_f64(std::string& out, double value) {
    if (std::fabs(value) < 1e9 && std::trunc(value) == value) {
        append_integer(out, static_cast<std::int64_t>(value));
        return;
    }
    append_float(out, value);
}

void append_integer(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text, run);
    out += '"';
}

}  // namespace quillmarsh::json
