#include "quillmarsh/platform/process_memory.hpp"

#include <malloc.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmarsh::platform {
namespace {

// "RssAnon:\t  1234 kB" -> 1234 * 1024.
std::optional<std::uint64_t> kilobyte_line(std::string_view text, std::string_view key) {
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        line.remove_prefix(key.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        std::uint64_t kib = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
        if (ec != std::errc() || ptr == line.data()) return std::nullopt;
        return kib * 1024;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> private_bytes_from_status(std::string_view status_text) {
    auto anon = kilobyte_line(status_text, "RssAnon");
    if (!anon) return std::nullopt;
    return *anon + kilobyte_line(status_text, "VmSwap").value_or(0);
}

void map_large_blocks_from(std::size_t bytes) { ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes)); }

void return_free_heap_pages() { (void)::malloc_trim(0); }

std::optional<std::uint64_t> private_memory_bytes() {
    std::ifstream file("/proc/self/status");
    if (!file) return std::nullopt;
    std::ostringstream text;
    text << file.rdbuf();
    return private_bytes_from_status(text.str());
}

}  // namespace quillmarsh::platform
