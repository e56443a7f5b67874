#include "x11_display.hpp"

#include <cstdlib>
#include <mutex>

namespace quillmarsh::platform::x11 {

DisplayPtr open_display() {
    static std::once_flag threads;
    std::call_once(threads, [] { XInitThreads(); });
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return nullptr;
    return DisplayPtr(XOpenDisplay(name));
}

}  // namespace quillmarsh::platform::x11
