#include <cstring>

#include "quillmarsh/platform/audio_endpoints.hpp"

namespace quillmarsh::platform::audio_endpoints {
namespace {

template <class T>
void fill_each(std::span<std::uint8_t> buffer, T value) {
    for (std::size_t at = 0; at + sizeof(T) <= buffer.size(); at += sizeof(T)) std::memcpy(buffer.data() + at, &value, sizeof(T));
}

}  // namespace

std::string_view format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8: return "i8";
        case SampleFormat::I16: return "i16";
        case SampleFormat::I24: return "i24";
        case SampleFormat::I32: return "i32";
        case SampleFormat::I64: return "i64";
        case SampleFormat::U8: return "u8";
        case SampleFormat::U16: return "u16";
        case SampleFormat::U24: return "u24";
        case SampleFormat::U32: return "u32";
        case SampleFormat::U64: return "u64";
        case SampleFormat::F32: return "f32";
        case SampleFormat::F64: return "f64";
        case SampleFormat::DsdU8: return "dsdu8";
        case SampleFormat::DsdU16: return "dsdu16";
        case SampleFormat::DsdU32: return "dsdu32";
    }
    return "unknown";
}

std::size_t sample_bytes(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
        case SampleFormat::U8:
        case SampleFormat::DsdU8: return 1;
        case SampleFormat::I16:
        case SampleFormat::U16:
        case SampleFormat::DsdU16: return 2;
        case SampleFormat::I64:
        case SampleFormat::U64:
        case SampleFormat::F64: return 8;
        default: return 4;  // 24-bit samples sit in 4-byte containers
    }
}

void capture_silence(SampleFormat format, std::span<std::uint8_t> buffer) {
    switch (format) {
        case SampleFormat::U8: std::memset(buffer.data(), 0x80, buffer.size()); return;
        case SampleFormat::U16: fill_each<std::uint16_t>(buffer, 0x8000); return;
        case SampleFormat::U24: fill_each<std::uint32_t>(buffer, 0x00800000); return;
        case SampleFormat::U32: fill_each<std::uint32_t>(buffer, 0x80000000U); return;
        case SampleFormat::U64: fill_each<std::uint64_t>(buffer, std::uint64_t{1} << 63); return;
        case SampleFormat::DsdU8:
        case SampleFormat::DsdU16:
        case SampleFormat::DsdU32: std::memset(buffer.data(), 0x69, buffer.size()); return;
        default: std::memset(buffer.data(), 0, buffer.size()); return;
    }
}

void shift_i24(std::span<std::int32_t> samples) {
    for (std::int32_t& s : samples) s >>= 8;
}

}  // namespace quillmarsh::platform::audio_endpoints
