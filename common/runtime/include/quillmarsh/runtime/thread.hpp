#pragma once

// Named plain threads (`input`, `encode`, `audio-loopback`, ...): the name shows in debuggers,
// `top -H` and crash reports. Linux keeps at most 15 bytes of a thread name; longer names are cut.
//
//   std::thread t = runtime::spawn_named_thread("encode", [&] { encode_loop(); });
// An exception that escapes the body goes to the panic hook (when one is set) and ends the thread.

#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "quillmarsh/runtime/panic.hpp"

namespace quillmarsh::runtime {

void set_current_thread_name(std::string_view name);
std::string current_thread_name();

template <class F>
std::thread spawn_named_thread(std::string name, F body) {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
        set_current_thread_name(name);
        try {
            std::move(body)();
        } catch (...) {
            // With a panic hook the thread ends and the process goes on; without one it ends the process.
            if (!report_panic(std::current_exception())) throw;
        }
    });
}

}  // namespace quillmarsh::runtime
