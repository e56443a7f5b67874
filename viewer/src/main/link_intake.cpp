#include "main/link_intake.hpp"

#include <cerrno>

#include <unistd.h>

#include "quillmarsh/cli/utf8.hpp"

namespace quillmarsh::viewer::main {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n\v\f";

}  // namespace

Result<std::string> read_link_line(int fd) {
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(fd, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(Error::from_errno(errno).context("reading the link"));
        if (got == 0 || c == '\n') break;
        if (line.size() == kMaxLinkBytes) {
            return fail(Error("the line is longer than 65536 bytes").context("reading the link"));
        }
        line += c;
    }
    if (!cli::is_valid_utf8(line)) return fail(Error("stream did not contain valid UTF-8").context("reading the link"));
    const auto first = line.find_first_not_of(kWhiteSpace);
    if (first == std::string::npos) return std::string();
    return line.substr(first, line.find_last_not_of(kWhiteSpace) - first + 1);
}

}  // namespace quillmarsh::viewer::main
