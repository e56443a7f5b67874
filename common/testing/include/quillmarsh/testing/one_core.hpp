#pragma once

// Benchmarks measure on one core: the calling thread, and every thread it starts afterwards, stay on
// the core it runs on now.

#include <sched.h>

namespace quillmarsh::testing {

inline void pin_to_one_core() {
    const int current = sched_getcpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(current >= 0 ? current : 0, &one);
    sched_setaffinity(0, sizeof one, &one);
}

}  // namespace quillmarsh::testing
