#include "quillmarsh/common/unix_time.hpp"

#include <chrono>

namespace quillmarsh {

std::uint64_t unix_time_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::uint64_t unix_time_seconds() { return unix_time_ms() / 1000; }

}  // namespace quillmarsh
