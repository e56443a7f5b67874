#include "quillmarsh/runtime/detail/random.hpp"

#include <random>

namespace quillmarsh::runtime::detail {

std::size_t random_index(std::size_t bound) {
    thread_local std::minstd_rand engine{std::random_device{}()};
    return std::uniform_int_distribution<std::size_t>(0, bound - 1)(engine);
}

}  // namespace quillmarsh::runtime::detail
