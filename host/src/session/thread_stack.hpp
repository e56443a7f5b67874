#pragma once

// Memory of its own for a thread's stack, so the thread gets exactly the size asked for: given only a
// size, glibc may hand a new thread the cached stack of an ended one up to four times larger.

#include <pthread.h>

#include <cstddef>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::host::session {

class ThreadStack {
public:
    // `bytes` of stack above one guard page; an error when the system refuses the memory.
    static Result<ThreadStack> map(std::size_t bytes);
    ThreadStack(ThreadStack&& other) noexcept;
    ThreadStack& operator=(ThreadStack&& other) noexcept;
    ~ThreadStack();

    // Puts the stack into `attributes`; the thread made with them must end before this goes.
    int use_in(pthread_attr_t& attributes) const;

private:
    ThreadStack(void* mapping, std::size_t mapped_bytes) : mapping_(mapping), mapped_bytes_(mapped_bytes) {}

    void* mapping_ = nullptr;
    std::size_t mapped_bytes_ = 0;
};

}  // namespace quillmarsh::host::session
