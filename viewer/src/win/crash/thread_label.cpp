#include "win/crash/thread_label.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include <sys/prctl.h>
#include <unistd.h>

namespace quillmarsh::viewer::win::crash {
namespace {

std::atomic<pid_t> g_main_thread{0};
// The process's own name, which threads that were never named carry.
char g_process_name[17] = {};

}  // namespace

void remember_main_thread() {
    ::prctl(PR_GET_NAME, g_process_name);
    g_main_thread.store(::gettid());
}

std::string_view current_thread_label(char* buffer, std::size_t size) {
    if (::gettid() == g_main_thread.load()) return "main";
    char name[17] = {};
    if (::prctl(PR_GET_NAME, name) != 0 || name[0] == '\0' || std::strcmp(name, g_process_name) == 0) return "unnamed";
    const std::size_t n = std::min(std::strlen(name), size);
    std::memcpy(buffer, name, n);
    return {buffer, n};
}

}  // namespace quillmarsh::viewer::win::crash
