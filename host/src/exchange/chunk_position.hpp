#pragma once

#include <cstdint>

namespace quillmarsh::host::exchange {

// A chunk continues what was received, without gap or overlap, and stays within the announced size.
constexpr bool chunk_fits(std::uint64_t received, std::uint64_t announced, std::uint64_t offset, std::uint64_t length) {
    return offset == received && length <= announced && offset <= announced - length;
}

}  // namespace quillmarsh::host::exchange
