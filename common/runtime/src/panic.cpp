#include "quillmarsh/runtime/panic.hpp"

#include <algorithm>
#include <array>
#include <mutex>

#include <fmt/format.h>

namespace quillmarsh::runtime {
namespace {

struct HookState {
    std::mutex mutex;
    std::function<void(const PanicInfo&)> hook;
    // The last exceptions reported: a panic rethrown where a task is joined is not reported again.
    std::array<std::exception_ptr, 8> recent;
    std::size_t next = 0;
};

HookState& state() {
    static HookState s;
    return s;
}

PanicInfo describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Panic& p) {
        return {p.what(), fmt::format("{}:{}", p.where().file_name(), p.where().line())};
    } catch (const std::exception& e) {
        return {e.what(), ""};
    } catch (...) {
        return {"unknown panic", ""};
    }
}

}  // namespace

void panic(const std::string& message, std::source_location where) { throw Panic(message, where); }

void set_panic_hook(std::function<void(const PanicInfo&)> hook) {
    std::lock_guard lock(state().mutex);
    state().hook = std::move(hook);
}

bool report_panic(std::exception_ptr error) {
    if (!error) return false;
    std::function<void(const PanicInfo&)> hook;
    {
        HookState& s = state();
        std::lock_guard lock(s.mutex);
        if (!s.hook) return false;
        if (std::find(s.recent.begin(), s.recent.end(), error) != s.recent.end()) return true;
        s.recent[s.next++ % s.recent.size()] = error;
        hook = s.hook;
    }
    hook(describe(error));
    return true;
}

}  // namespace quillmarsh::runtime
