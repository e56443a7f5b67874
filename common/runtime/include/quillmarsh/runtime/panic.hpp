#pragma once

// Panics: internal errors of the program's own code, thrown as exceptions. One that escapes a
// task, a blocking job or a named thread is handed to the process panic hook once, where it
// escaped, before the task's join reports it or the thread ends.
//
//   runtime::set_panic_hook([](const runtime::PanicInfo& p) { report(p.message, p.location); });
//   runtime::panic("index out of range");   // Panic, with its source location

#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>

namespace quillmarsh::runtime {

class Panic : public std::runtime_error {
public:
    Panic(const std::string& message, std::source_location where) : std::runtime_error(message), where_(where) {}
    const std::source_location& where() const { return where_; }

private:
    std::source_location where_;
};

[[noreturn]] void panic(const std::string& message, std::source_location where = std::source_location::current());

struct PanicInfo {
    std::string message;   // what() of the exception, or "unknown panic"
    std::string location;  // "file:line" of a Panic, else empty
};

void set_panic_hook(std::function<void(const PanicInfo&)> hook);
// Hands an escaping exception to the hook; the same exception is reported once only.
// False when no hook is set.
bool report_panic(std::exception_ptr error);

}  // namespace quillmarsh::runtime
