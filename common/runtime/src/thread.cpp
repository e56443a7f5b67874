#include "quillmarsh/runtime/thread.hpp"

#include <pthread.h>

namespace quillmarsh::runtime {

namespace {
constexpr std::size_t kMaxNameBytes = 15;
}

void set_current_thread_name(std::string_view name) {
    const std::string cut(name.substr(0, kMaxNameBytes));
    pthread_setname_np(pthread_self(), cut.c_str());
}

std::string current_thread_name() {
    char name[kMaxNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace quillmarsh::runtime
