// Parses arbitrary bytes; whatever parses must write and parse back to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quillmarsh::json;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto value = parse(text, kViewer);
    if (!value) return 0;
    for (Layout layout : {Layout::Compact, Layout::Pretty}) {
        auto back = parse(to_text(*value, layout), kViewer);
        if (!back || !(*back == *value)) std::abort();
    }
    auto sorted = parse(to_sorted_text(normalized(*value)), kViewer);
    if (!sorted || !(*sorted == normalized(*value))) std::abort();
    return 0;
}
