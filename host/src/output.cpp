#include "output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillmarsh::host::output {
namespace {

bool write_whole(std::string_view text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
}

}  // namespace

void print_line(std::string_view text) {
    ::flockfile(stdout);
    errno = 0;
    bool written = write_whole(text) && write_whole("\n");
    int err = errno;
    if (!written && err != EBADF) {
        ::funlockfile(stdout);
        std::fprintf(stderr, "fatal: could not write to standard output: %s\n", std::strerror(err));
        std::abort();
    }
    std::clearerr(stdout);
    ::funlockfile(stdout);
    ::flockfile(stdout);
    std::fflush(stdout);
    ::funlockfile(stdout);
}

}  // namespace quillmarsh::host::output
