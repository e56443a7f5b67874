#pragma once

// Text built in a caller's buffer without allocating, for reports written from signal handlers.
// What does not fit is cut off.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillmarsh::viewer::win::crash {

class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity) : data_(buffer), capacity_(capacity) {}
    template <std::size_t N>
    explicit FixedText(char (&buffer)[N]) : FixedText(buffer, N) {}

    FixedText& add(std::string_view text);
    FixedText& add(char c) { return add(std::string_view(&c, 1)); }
    // "0x" and the digits; `width` pads with zeros.
    FixedText& hex(std::uint64_t value, bool upper = false, int width = 0);
    FixedText& decimal(std::uint64_t value);

    std::string_view view() const { return {data_, size_}; }
    void clear() { size_ = 0; }

private:
    char* data_;
    std::size_t capacity_;
    std::size_t size_ = 0;
};

}  // namespace quillmarsh::viewer::win::crash
