#pragma once

#include <cstddef>
#include <string_view>

namespace quillmarsh::realtime {

// The public root certificates built into the program (PEM blocks), generated at build time.
std::string_view builtin_root_certificates();
std::size_t builtin_root_certificate_count();

}  // namespace quillmarsh::realtime
