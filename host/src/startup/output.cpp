#include "startup/output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "quillmarsh/json/write.hpp"

namespace quillmarsh::host::output {
namespace {

bool write_whole(std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

void print_line(std::string_view text) {
    ::flockfile(stdout);
    errno = 0;
    // Standard output is fully buffered on a file or pipe: the line is written only once it is
    // pushed out, so that push is part of the write.
    bool written = write_whole(text) && write_whole("\n") && std::fflush(stdout) == 0;
    int err = errno;
    if (!written && err != EBADF) {
        ::funlockfile(stdout);
        std::fprintf(stderr, "fatal: could not write to standard output: %s\n", std::strerror(err));
        std::abort();
    }
    std::clearerr(stdout);
    ::funlockfile(stdout);
}

void print_stdout(const json::Value& value) { print_line(json::to_sorted_text(value)); }

json::Value json_failure(std::string_view reason, std::string_view error) {
    json::Value failure;
    failure.set("error", error);
    failure.set("ok", false);
    failure.set("reason", reason);
    return failure;
}

}  // namespace quillmarsh::host::output
