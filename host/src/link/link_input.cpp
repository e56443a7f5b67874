#include "link/link_input.hpp"

#include <cerrno>

#include <unistd.h>

#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::host::link {

std::string read_input_line(int fd) {
    std::string line;
    while (line.size() < kMaxInputLine) {
        char c = 0;
        // One byte at a time, so nothing after the line is taken from the caller's input.
        ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {};
        if (got == 0) break;
        if (c == '\n') return cli::is_valid_utf8(line) ? line : std::string();
        line += c;
    }
    if (line.size() >= kMaxInputLine) return {};
    return cli::is_valid_utf8(line) ? line : std::string();
}

}  // namespace quillmarsh::host::link
