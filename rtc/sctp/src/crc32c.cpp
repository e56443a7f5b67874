#include "quillmarsh/rtc/sctp/crc32c.hpp"

#include <array>
#include <cstring>

namespace quillmarsh::rtc::sctp {

namespace {

constexpr std::uint32_t kPolynomial = 0x82F63B78u;  // reflected Castagnoli

constexpr std::array<std::uint32_t, 256> make_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = make_table();

std::uint32_t crc32c_portable(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) crc = kTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) std::uint32_t crc32c_hardware(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
    std::uint64_t c = crc;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        c = __builtin_ia32_crc32di(c, word);
        p += 8;
        n -= 8;
    }
    auto c32 = static_cast<std::uint32_t>(c);
    while (n--) c32 = __builtin_ia32_crc32qi(c32, *p++);
    return c32;
}

bool hardware_available() {
    static const bool available = __builtin_cpu_supports("sse4.2");
    return available;
}
#endif

}  // namespace

std::uint32_t crc32c_extend(std::uint32_t state, std::span<const std::uint8_t> data) {
#if defined(__x86_64__)
    if (hardware_available()) return crc32c_hardware(state, data.data(), data.size());
#endif
    return crc32c_portable(state, data.data(), data.size());
}

std::uint32_t crc32c(std::span<const std::uint8_t> data) { return crc32c_finish(crc32c_extend(kCrc32cInitial, data)); }

}  // namespace quillmarsh::rtc::sctp
