#pragma once

// The text of a fatal exception's report, built without allocating.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "win/crash/fixed_text.hpp"

namespace quillmarsh::viewer::win::crash {

inline constexpr std::uint32_t kAccessViolation = 0xC0000005;
inline constexpr std::uint32_t kInPageError = 0xC0000006;
inline constexpr std::uint32_t kIllegalInstruction = 0xC000001D;
inline constexpr std::uint32_t kIntegerDivideByZero = 0xC0000094;
inline constexpr std::uint32_t kStackOverflow = 0xC00000FD;

// One exception as the reports see it.
struct ExceptionInfo {
    bool has_record = true;
    std::uint32_t code = 0;
    std::uintptr_t address = 0;  // where it happened
    std::size_t parameter_count = 0;
    std::array<std::uintptr_t, 2> parameters{};  // access violation: the access kind, the address
    bool has_context = false;
    // The walked stack: the faulting instruction first, then return addresses.
    std::span<const std::uintptr_t> frames;
};

enum class ReportKind { FirstChance, Unhandled };

inline constexpr std::size_t kMaxFrames = 48;

// The name of a code that gets a report, or nothing.
std::optional<std::string_view> exception_name(std::uint32_t code);
// "module+0x1a2b30" of the module holding the address, or the address alone.
void module_offset_of(std::uintptr_t address, FixedText& out);
// False (and nothing written) when there is no record or the code gets no report.
bool format_exception_report(const ExceptionInfo& info, ReportKind kind, std::string_view thread, FixedText& out);

}  // namespace quillmarsh::viewer::win::crash
