#include "allow_list.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "modes.hpp"

namespace quillmarsh::priority {
namespace {

TEST(ParseAllowedHosts, Table) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"CRLF", "/opt/a/quillmarsh-host\r\n/opt/b/quillmarsh-host\r\n", {"/opt/a/quillmarsh-host", "/opt/b/quillmarsh-host"}},
        {"LF only", "/opt/a\n/opt/b\n", {"/opt/a", "/opt/b"}},
        {"no line end at the close", "/opt/a\n/opt/b", {"/opt/a", "/opt/b"}},
        {"blank lines skipped", "\r\n\n/opt/a\r\n   \r\n\t\n/opt/b\n\n", {"/opt/a", "/opt/b"}},
        {"spaces around trimmed, inside kept", "  /opt/my host  \r\n", {"/opt/my host"}},
        {"unicode white space trimmed", "\xC2\xA0/opt/a\xE3\x80\x80\n", {"/opt/a"}},
        {"a lone CR inside is not a line end", "/opt/a\r/opt/b\n", {"/opt/a\r/opt/b"}},
        {"empty", "", {}},
        {"bad UTF-8 reads as empty", "/opt/a\n/opt/\xFF\n", {}},
        {"an encoded surrogate is not UTF-8", "/opt/\xED\xA0\x80\n", {}},
        {"non-ASCII path kept", "/opt/Programme/Über/host\n", {"/opt/Programme/Über/host"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_allowed_hosts(c.bytes), c.entries) << c.name;
    }
}

TEST(FormatAllowedHosts, EveryEntryEndsWithCrLf) {
    EXPECT_EQ(format_allowed_hosts({"/opt/a", "/opt/b"}), "/opt/a\r\n/opt/b\r\n");
    EXPECT_EQ(format_allowed_hosts({}), "");
}

TEST(PathsEqual, Table) {
    struct Case {
        const char* a;
        const char* b;
        bool equal;
    };
    const Case cases[] = {
        {"/opt/Quillmarsh/quillmarsh-host", "/opt/Quillmarsh/quillmarsh-host", true},
        {"/OPT/quillmarsh/QUILLMARSH-HOST", "/opt/Quillmarsh/quillmarsh-host", true},
        {"/opt/Über", "/opt/über", false},
        {"/opt/a/", "/opt/a", false},
        {"/opt/./a", "/opt/a", false},
        {"/opt//a", "/opt/a", false},
        {"", "", true},
        {"/opt/a", "/opt/b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(paths_equal(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    }
}

TEST(SelectMode, Table) {
    struct Case {
        std::vector<std::string> arguments;
        Mode mode;
    };
    const Case cases[] = {
        {{"install"}, Mode::Install},
        {{"install", "--quiet", "more"}, Mode::Install},
        {{"uninstall"}, Mode::Uninstall},
        {{"secure-input-helper"}, Mode::SecureInputHelper},
        {{"secure-screen-helper", "0", "0", "2", "2", "2", "2"}, Mode::SecureScreenHelper},
        {{"Install"}, Mode::Service},
        {{"installx"}, Mode::Service},
        {{""}, Mode::Service},
        {{}, Mode::Service},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(select_mode(c.arguments), c.mode) << (c.arguments.empty() ? "(none)" : c.arguments[0]);
    }
}

TEST(ReportOutcome, FailurePrintsOneLineAndExitsWithOne) {
    std::FILE* out = std::tmpfile();
    EXPECT_EQ(report_outcome(std::unexpected(std::string("could not start the service (error 1053)")), out), 1);
    EXPECT_EQ(report_outcome({}, out), 0);
    std::rewind(out);
    char text[200] = {};
    std::size_t n = std::fread(text, 1, sizeof(text) - 1, out);
    std::fclose(out);
    EXPECT_EQ(std::string(text, n), "quillmarsh-priority: could not start the service (error 1053)\n");
}

}  // namespace
}  // namespace quillmarsh::priority
