#include "startup/output.hpp"

#include <cerrno>
#include <csignal>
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

void prepare_stdout() {
    std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    ::signal(SIGPIPE, SIG_IGN);
}

void print_line(std::string_view text) {
    ::flockfile(stdout);
    errno = 0;
    // Line-buffered, so the line feed pushes the line out within the write (which marks the stream
    // on failure, even when the bytes were taken into its buffer).
    const bool written = write_whole(text) && write_whole("\n") && !std::ferror(stdout);
    const int err = errno;
    // Only a process without standard output drops the line: a reader that went away is a failure.
    if (!written && err != EBADF) {
        ::funlockfile(stdout);
        std::fprintf(stderr, "fatal: could not write to standard output: %s\n", std::strerror(err));
        std::abort();
    }
    (void)std::fflush(stdout);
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
