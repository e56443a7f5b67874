#pragma once

// What both back-ends share: failures raised as ShimFailure inside an entry point become the
// thread's last-error text of that back-end and the entry's failure value.

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace quillmarsh::gpu_encoder {

struct ShimFailure {
    std::string message;
};

[[noreturn]] inline void raise(std::string message) { throw ShimFailure{std::move(message)}; }

// "-42", "17".
std::string status_text(std::int64_t status);

// Each back-end's last-error text on this thread; the two never share storage.
std::string& nvenc_last_error_text();
std::string& amf_last_error_text();

// Runs `body`; anything it raises is kept in `last_error` (a text without a message gets
// `unexpected_text`) and `failure` is returned.
template <class R, class F>
R guarded(std::string& last_error, const char* unexpected_text, R failure, F&& body) noexcept {
    try {
        return body();
    } catch (const ShimFailure& raised) {
        last_error = raised.message;
    } catch (...) {
        try {
            last_error = unexpected_text;
        } catch (...) {
        }
    }
    return failure;
}

}  // namespace quillmarsh::gpu_encoder
