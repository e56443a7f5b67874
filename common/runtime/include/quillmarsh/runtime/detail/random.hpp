#pragma once

#include <cstddef>

namespace quillmarsh::runtime::detail {

// A uniformly drawn index below `bound`, from a per-thread generator.
std::size_t random_index(std::size_t bound);

}  // namespace quillmarsh::runtime::detail
