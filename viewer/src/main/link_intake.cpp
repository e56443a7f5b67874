#include "main/link_intake.hpp"

#include <cerrno>

#include <unistd.h>

#include "quillmarsh/cli/utf8.hpp"
#include "quillmarsh/records/pairing.hpp"

namespace quillmarsh::viewer::main {

Result<std::string> read_link_line(int fd) {
    std::string line;
    for (;;) {
        // A byte at a time, so that nothing past the line feed leaves the pipe.
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::from_errno(errno).context("reading the link"));
        if (got == 0 || c == '\n') break;
        line += c;
    }
    if (!cli::is_valid_utf8(line)) return fail(Error("stream did not contain valid UTF-8").context("reading the link"));
    return records::trim_unicode_space(line);
}

}  // namespace quillmarsh::viewer::main
