#pragma once

// Named plain threads (`input`, `encode`, `audio-loopback`, ...): the name shows in debuggers,
// `top -H` and crash reports. Linux keeps at most 15 bytes of a thread name; longer names are cut.
//
//   std::thread t = runtime::spawn_named_thread("encode", [&] { encode_loop(); });

#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace quillmarsh::runtime {

void set_current_thread_name(std::string_view name);
std::string current_thread_name();

template <class F>
std::thread spawn_named_thread(std::string name, F body) {
    return std::thread([name = std::move(name), body = std::move(body)]() mutable {
        set_current_thread_name(name);
        std::move(body)();
    });
}

}  // namespace quillmarsh::runtime
