#include "quillmarsh/json/parse.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include <fmt/format.h>

#include "quillmarsh/common/utf8.hpp"

namespace quillmarsh::json {
namespace {

class Parser {
public:
    Parser(std::string_view text, const ParseOptions& options) : text_(text), options_(options) {}

    Result<Value> value_then_end() {
        skip_whitespace();
        Value value;
        if (!parse_value(value, 0)) return fail(Error(std::move(error_), ErrorKind::InvalidData));
        skip_whitespace();
        if (pos_ != text_.size()) return error("trailing characters");
        return value;
    }

private:
    std::unexpected<Error> error(std::string_view what) {
        set_error(what);
        return fail(Error(std::move(error_), ErrorKind::InvalidData));
    }

    bool set_error(std::string_view what) {
        // The column of the offending byte, or of the end of the text.
        error_ = fmt::format("{}{}", what, position_text(text_, pos_ < text_.size() ? pos_ + 1 : text_.size() + 1));
        return false;
    }

    void skip_whitespace() {
        while (pos_ < text_.size()) {
            char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
            ++pos_;
        }
    }

    bool at_end() const { return pos_ >= text_.size(); }

    bool parse_value(Value& out, std::size_t depth) {
        if (!parse_any(out, depth)) return false;
        out.set_source_end(pos_);
        return true;
    }

    bool parse_any(Value& out, std::size_t depth) {
        if (at_end()) return set_error("EOF while parsing a value");
        char c = text_[pos_];
        switch (c) {
            case 'n': return literal("null", Value(nullptr), out);
            case 't': return literal("true", Value(true), out);
            case 'f': return literal("false", Value(false), out);
            case '"': {
                std::string s;
                if (!parse_string(s)) return false;
                out = Value(std::move(s));
                return true;
            }
            case '[': return parse_array(out, depth + 1);
            case '{': return parse_object(out, depth + 1);
            default:
                if (c == '-' || (c >= '0' && c <= '9')) return parse_number(out);
                return set_error("expected value");
        }
    }

    bool literal(std::string_view word, Value value, Value& out) {
        for (char w : word) {
            if (at_end()) return set_error("EOF while parsing a value");
            if (text_[pos_] != w) return set_error("expected value");
            ++pos_;
        }
        out = std::move(value);
        return true;
    }

    bool enter(std::size_t depth) {
        if (depth > options_.max_depth) return set_error("recursion limit exceeded");
        return true;
    }

    bool parse_array(Value& out, std::size_t depth) {
        if (!enter(depth)) return false;
        ++pos_;
        Array items;
        skip_whitespace();
        if (!at_end() && text_[pos_] == ']') {
            ++pos_;
            out = Value(std::move(items));
            return true;
        }
        while (true) {
            skip_whitespace();
            if (at_end()) return set_error("EOF while parsing a list");
            if (text_[pos_] == ']') return set_error("trailing comma");
            items.emplace_back();
            if (!parse_value(items.back(), depth)) return false;
            skip_whitespace();
            if (at_end()) return set_error("EOF while parsing a list");
            char c = text_[pos_];
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == ']') {
                ++pos_;
                out = Value(std::move(items));
                return true;
            }
            return set_error("expected `,` or `]`");
        }
    }

    bool parse_object(Value& out, std::size_t depth) {
        if (!enter(depth)) return false;
        ++pos_;
        Object members;
        skip_whitespace();
        if (!at_end() && text_[pos_] == '}') {
            ++pos_;
            out = Value(std::move(members));
            return true;
        }
        while (true) {
            skip_whitespace();
            if (at_end()) return set_error("EOF while parsing an object");
            if (text_[pos_] == '}') return set_error("trailing comma");
            if (text_[pos_] != '"') return set_error("key must be a string");
            std::string name;
            if (!parse_string(name)) return false;
            skip_whitespace();
            if (at_end()) return set_error("EOF while parsing an object");
            if (text_[pos_] != ':') return set_error("expected `:`");
            ++pos_;
            skip_whitespace();
            members.emplace_back(std::move(name), Value());
            if (!parse_value(members.back().second, depth)) return false;
            skip_whitespace();
            if (at_end()) return set_error("EOF while parsing an object");
            char c = text_[pos_];
            if (c == ',') {
                ++pos_;
                continue;
            }
            if (c == '}') {
                ++pos_;
                out = Value(std::move(members));
                return true;
            }
            return set_error("expected `,` or `}`");
        }
    }

    bool hex4(std::uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            if (at_end()) return set_error("EOF while parsing a string");
            char c = text_[pos_];
            std::uint32_t digit;
            if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else return set_error("invalid escape");
            unit = unit * 16 + digit;
            ++pos_;
        }
        return true;
    }

    bool parse_escape(std::string& out) {
        if (at_end()) return set_error("EOF while parsing a string");
        char c = text_[pos_++];
        switch (c) {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: --pos_; return set_error("invalid escape");
        }
        std::uint32_t unit;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return set_error("lone surrogate in hex escape");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\u") {
                return set_error(at_end() ? "EOF while parsing a string" : "lone surrogate in hex escape");
            }
            pos_ += 2;
            std::uint32_t low;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return set_error("lone surrogate in hex escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
        return true;
    }

    // Checks one UTF-8 sequence starting at pos_ and copies it.
    bool copy_utf8(std::string& out) {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[i]); };
        unsigned char lead = byte(pos_);
        std::size_t length;
        std::uint32_t cp;
        if (lead < 0xC2) return set_error("invalid unicode code point");
        if (lead < 0xE0) { length = 2; cp = lead & 0x1F; }
        else if (lead < 0xF0) { length = 3; cp = lead & 0x0F; }
        else if (lead < 0xF5) { length = 4; cp = lead & 0x07; }
        else return set_error("invalid unicode code point");
        if (pos_ + length > text_.size()) return set_error("invalid unicode code point");
        for (std::size_t i = 1; i < length; ++i) {
            unsigned char b = byte(pos_ + i);
            if ((b & 0xC0) != 0x80) return set_error("invalid unicode code point");
            cp = (cp << 6) | (b & 0x3F);
        }
        bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
        if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return set_error("invalid unicode code point");
        out.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    bool parse_string(std::string& out) {
        ++pos_;
        while (true) {
            std::size_t run = pos_;
            while (run < text_.size()) {
                unsigned char c = static_cast<unsigned char>(text_[run]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            out.append(text_.substr(pos_, run - pos_));
            pos_ = run;
            if (at_end()) return set_error("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c == '\\') {
                ++pos_;
                if (!parse_escape(out)) return false;
            } else if (c < 0x20) {
                return set_error("control character (\\u0000-\\u001F) found while parsing a string");
            } else if (!copy_utf8(out)) {
                return false;
            }
        }
    }

    bool parse_number(Value& out) {
        std::size_t start = pos_;
        bool negative = text_[pos_] == '-';
        if (negative) ++pos_;
        if (at_end()) return set_error("EOF while parsing a value");
        auto digit = [&] { return !at_end() && text_[pos_] >= '0' && text_[pos_] <= '9'; };
        if (text_[pos_] == '0') {
            ++pos_;
            if (digit()) return set_error("invalid number");
        } else if (digit()) {
            while (digit()) ++pos_;
        } else {
            return set_error("invalid number");
        }
        bool is_float = false;
        if (!at_end() && text_[pos_] == '.') {
            is_float = true;
            ++pos_;
            if (!digit()) return set_error(at_end() ? "EOF while parsing a value" : "invalid number");
            while (digit()) ++pos_;
        }
        if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            is_float = true;
            ++pos_;
            if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!digit()) return set_error(at_end() ? "EOF while parsing a value" : "invalid number");
            while (digit()) ++pos_;
        }
        std::string_view number = text_.substr(start, pos_ - start);
        // -0 keeps its sign only as a float.
        if (!is_float && number != "-0") {
            if (negative) {
                std::int64_t value;
                auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
                if (ec == std::errc() && end == number.data() + number.size()) {
                    out = Value(value);
                    return true;
                }
            } else {
                std::uint64_t value;
                auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
                if (ec == std::errc() && end == number.data() + number.size()) {
                    out = Value(value);
                    return true;
                }
            }
        }
        double value;
        auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // from_chars reports underflow and overflow alike; only overflow is refused.
            std::string copy(number);
            value = std::strtod(copy.c_str(), nullptr);
            if (std::isinf(value)) {
                pos_ = start;
                return set_error("number out of range");
            }
        } else if (ec != std::errc()) {
            return set_error("invalid number");
        }
        out = Value(value);
        return true;
    }

    std::string_view text_;
    const ParseOptions& options_;
    std::size_t pos_ = 0;
    std::string error_;
};

}  // namespace

std::string position_text(std::string_view text, std::size_t end) {
    std::size_t line = 1;
    std::size_t line_start = 0;
    std::size_t last = end < text.size() ? end : text.size();
    for (std::size_t i = 0; i + 1 < last; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return fmt::format(" at line {} column {}", line, end - line_start);
}

Result<Value> parse(std::string_view text, const ParseOptions& options) {
    return Parser(text, options).value_then_end();
}

}  // namespace quillmarsh::json
