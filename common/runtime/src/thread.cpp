#include "quillmarsh/runtime/thread.hpp"
#include "quillmarsh/runtime/thread_start_hook.hpp"

#include <pthread.h>

#include <atomic>

namespace quillmarsh::runtime {

namespace {
constexpr std::size_t kMaxNameBytes = 15;
std::atomic<void (*)()> g_thread_start_hook{nullptr};
}  // namespace

void set_thread_start_hook(void (*hook)()) { g_thread_start_hook.store(hook); }

void set_current_thread_name(std::string_view name) {
    const std::string cut(name.substr(0, kMaxNameBytes));
    pthread_setname_np(pthread_self(), cut.c_str());
    if (auto hook = g_thread_start_hook.load()) hook();
}

std::string current_thread_name() {
    char name[kMaxNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

}  // namespace quillmarsh::runtime
