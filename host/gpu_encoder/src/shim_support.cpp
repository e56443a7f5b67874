#include "shim_support.hpp"

namespace quillmarsh::gpu_encoder {

std::string status_text(std::int64_t status) {
    // Written by hand so the sign and the magnitude of INT64_MIN come out right.
    const bool negative = status < 0;
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(status) : static_cast<std::uint64_t>(status);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    return negative ? "-" + digits : digits;
}

std::string& nvenc_last_error_text() {
    thread_local std::string text;
    return text;
}

std::string& amf_last_error_text() {
    thread_local std::string text;
    return text;
}

}  // namespace quillmarsh::gpu_encoder
