#include "win/crash/exception_report.hpp"

#include <dlfcn.h>

namespace quillmarsh::viewer::win::crash {
namespace {

struct Named {
    std::uint32_t code;
    std::string_view name;
};

constexpr Named kFatal[] = {
    {0xC0000005, "access violation"},
    {0xC0000006, "in-page error"},
    {0xC000001D, "illegal instruction"},
    {0xC0000094, "integer division by zero"},
    {0xC0000096, "privileged instruction"},
    {0xC00000FD, "stack overflow"},
    {0xC0000374, "heap corruption"},
    {0xC000041D, "fatal exception in a window callback"},
};

std::string_view access_kind(std::uintptr_t parameter) {
    switch (parameter) {
        case 0: return "reading";
        case 1: return "writing";
        case 8: return "executing";
        default: return "accessing";
    }
}

std::string_view file_name(const char* path) {
    std::string_view text(path);
    const auto slash = text.rfind('/');
    return slash == std::string_view::npos ? text : text.substr(slash + 1);
}

void append_frame(std::uintptr_t ip, bool first, FixedText& out) {
    out.add("\n  ");
    module_offset_of(ip, out);
    Dl_info symbol{};
    const std::uintptr_t lookup = first ? ip : ip - 1;
    if (::dladdr(reinterpret_cast<void*>(lookup), &symbol) != 0 && symbol.dli_sname != nullptr) {
        out.add("  ").add(symbol.dli_sname).add('+').hex(lookup - reinterpret_cast<std::uintptr_t>(symbol.dli_saddr));
    }
}

}  // namespace

std::optional<std::string_view> exception_name(std::uint32_t code) {
    for (const Named& named : kFatal) {
        if (named.code == code) return named.name;
    }
    return std::nullopt;
}

void module_offset_of(std::uintptr_t address, FixedText& out) {
    Dl_info module{};
    if (::dladdr(reinterpret_cast<void*>(address), &module) == 0 || module.dli_fname == nullptr ||
        module.dli_fname[0] == '\0') {
        out.hex(address);
        return;
    }
    out.add(file_name(module.dli_fname)).add('+').hex(address - reinterpret_cast<std::uintptr_t>(module.dli_fbase));
}

bool format_exception_report(const ExceptionInfo& info, ReportKind kind, std::string_view thread, FixedText& out) {
    if (!info.has_record) return false;
    const auto name = exception_name(info.code);
    if (!name) return false;
    out.add(kind == ReportKind::FirstChance ? "First-chance" : "Unhandled").add(" exception ").hex(info.code, true, 8);
    out.add(" (").add(*name).add(") at ");
    module_offset_of(info.address, out);
    out.add(" on thread '").add(thread).add('\'');
    if (info.code == kAccessViolation && info.parameter_count >= 2) {
        out.add(" (").add(access_kind(info.parameters[0])).add(' ').hex(info.parameters[1]).add(')');
    }
    if (info.has_context && info.code != kStackOverflow) {
        out.add("\nstack (module+offset, faulting frame first):");
        std::size_t shown = 0;
        for (std::uintptr_t ip : info.frames) {
            if (ip == 0 || shown == kMaxFrames) break;
            append_frame(ip, shown == 0, out);
            ++shown;
        }
    }
    return true;
}

}  // namespace quillmarsh::viewer::win::crash
