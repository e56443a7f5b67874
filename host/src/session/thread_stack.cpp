#include "session/thread_stack.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace quillmarsh::host::session {
namespace {

std::size_t page_bytes() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

Result<ThreadStack> ThreadStack::map(std::size_t bytes) {
    const std::size_t mapped_bytes = page_bytes() + bytes;
    void* mapping = ::mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return fail(std::string("map a thread stack: ") + std::strerror(errno));
    // Stacks grow down: an overflow runs into the page below, which faults.
    if (::mprotect(mapping, page_bytes(), PROT_NONE) != 0) {
        const int error = errno;
        ::munmap(mapping, mapped_bytes);
        return fail(std::string("guard a thread stack: ") + std::strerror(error));
    }
    return ThreadStack(mapping, mapped_bytes);
}

ThreadStack::ThreadStack(ThreadStack&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)), mapped_bytes_(std::exchange(other.mapped_bytes_, 0)) {}

ThreadStack& ThreadStack::operator=(ThreadStack&& other) noexcept {
    std::swap(mapping_, other.mapping_);
    std::swap(mapped_bytes_, other.mapped_bytes_);
    return *this;
}

ThreadStack::~ThreadStack() {
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_bytes_);
}

int ThreadStack::use_in(pthread_attr_t& attributes) const {
    return pthread_attr_setstack(&attributes, static_cast<char*>(mapping_) + page_bytes(), mapped_bytes_ - page_bytes());
}

}  // namespace quillmarsh::host::session
