#include "win/crash/fatal_message.hpp"

#include <mutex>
#include <system_error>

#include "quillmarsh/runtime/thread.hpp"
#include "win/crash/fatal_box_process.hpp"

namespace quillmarsh::viewer::win::crash {
namespace {

std::mutex g_mutex;
std::function<void(const std::string&)> g_presenter;

}  // namespace

void show_fatal_message(const std::string& text) {
    try {
        runtime::spawn_named_thread("message box", [text] { show_box_process(text); }).join();
    } catch (const std::system_error&) {
        // No thread, no box.
    }
}

void set_fatal_presenter(std::function<void(const std::string&)> presenter) {
    std::lock_guard lock(g_mutex);
    if (!g_presenter) g_presenter = std::move(presenter);
}

void present_fatal(const std::string& text) {
    std::function<void(const std::string&)> presenter;
    {
        std::lock_guard lock(g_mutex);
        presenter = g_presenter;
    }
    if (presenter) presenter(text);
}

}  // namespace quillmarsh::viewer::win::crash
