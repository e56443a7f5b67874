#include "win/crash/fixed_text.hpp"

#include <algorithm>
#include <cstring>

namespace quillmarsh::viewer::win::crash {

FixedText& FixedText::add(std::string_view text) {
    const std::size_t n = std::min(text.size(), capacity_ - size_);
    std::memcpy(data_ + size_, text.data(), n);
    size_ += n;
    return *this;
}

FixedText& FixedText::hex(std::uint64_t value, bool upper, int width) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char out[16];
    int n = 0;
    do {
        out[15 - n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < width && n < 16) out[15 - n++] = '0';
    add("0x");
    return add(std::string_view(out + 16 - n, static_cast<std::size_t>(n)));
}

FixedText& FixedText::decimal(std::uint64_t value) {
    char out[20];
    int n = 0;
    do {
        out[19 - n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return add(std::string_view(out + 20 - n, static_cast<std::size_t>(n)));
}

}  // namespace quillmarsh::viewer::win::crash
