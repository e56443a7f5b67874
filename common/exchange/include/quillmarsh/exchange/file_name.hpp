#pragma once

#include <string>
#include <string_view>

namespace quillmarsh::exchange {

// How a reserved device name is compared: the host upper-cases ASCII only; the viewer's full case
// mapping adds just U+0131 (dotless i) to I over that.
enum class NameCase { Ascii, FullMapping };

// A name the receiving side may create: 1 to 180 bytes, no path or control characters, no leading
// ".", no "..", no trailing space or ".", and no reserved device name before the first ".".
bool check_file_name(std::string_view name, NameCase rule = NameCase::Ascii);

// The i-th candidate for a taken name (i >= 2): "report (2).pdf", "README (2)", "archive.tar (2).gz".
std::string numbered_name(std::string_view name, unsigned i);

}  // namespace quillmarsh::exchange
