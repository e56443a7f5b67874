#include "main/link_intake.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

namespace quillmarsh::viewer::main {
namespace {

// What read_link_line gives for `input` on a pipe, and what is left unread.
std::pair<std::string, std::string> read_from(const std::string& input) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    std::thread writer([&] {
        (void)!::write(fds[1], input.data(), input.size());
        ::close(fds[1]);
    });
    auto line = read_link_line(fds[0]);
    std::string rest;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) rest.append(buffer, static_cast<std::size_t>(n));
    writer.join();
    ::close(fds[0]);
    return {line ? *line : "error: " + line.error().chain_text(), rest};
}

TEST(LinkIntake, OneTrimmedLine) {
    struct Row {
        std::string input;
        std::string line;
        std::string rest;
    };
    const Row rows[] = {
        {"quillmarsh://connect?a=1\n", "quillmarsh://connect?a=1", ""},
        {"  quillmarsh://connect?a=1 \r\nsecond line\n", "quillmarsh://connect?a=1", "second line\n"},
        {"\tlink", "link", ""},
        {"", "", ""},
        {"\n", "", ""},
        {"bad \xff\n", "error: reading the link: stream did not contain valid UTF-8", ""},
        // No length limit: a line of several MiB is taken whole, and the next line stays.
        {std::string(5 << 20, 'a') + "\nnext\n", std::string(5 << 20, 'a'), "next\n"},
        // Unicode white space goes too: no-break space, ideographic space, line separator.
        {"\xc2\xa0\xe3\x80\x80link\xe2\x80\xa8\n", "link", ""},
        {"\xc2\xa0\xe3\x80\x80\n", "", ""},
    };
    for (const Row& row : rows) {
        auto [line, rest] = read_from(row.input);
        EXPECT_EQ(line, row.line) << row.input.substr(0, 40);
        EXPECT_EQ(rest, row.rest) << row.input.substr(0, 40);
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::main
