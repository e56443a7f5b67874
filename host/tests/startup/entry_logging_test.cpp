#include "startup/entry_logging.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh::host::entry {
namespace {

void write_bytes(const std::filesystem::path& path, std::uintmax_t size) {
    std::ofstream out(path, std::ios::binary);
    std::string block(4096, 'x');
    for (std::uintmax_t left = size; left > 0;) {
        auto n = std::min<std::uintmax_t>(left, block.size());
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void log_one_line(const std::shared_ptr<log::Sink>& sink) {
    ASSERT_TRUE(sink);
    sink->write(log::Record{log::Level::Info, "quillmarsh_host::test", "hello", {}});
}

TEST(EntryLoggingTest, FiveMebibytesAppendsOneMoreStartsEmpty) {
    quillmarsh::testing::TempDir dir;
    struct Case {
        std::uintmax_t existing;
        bool kept;
    };
    for (auto c : {Case{kLogFileLimit, true}, Case{kLogFileLimit + 1, false}, Case{10, true}}) {
        auto path = dir / "host.log";
        write_bytes(path, c.existing);
        log_one_line(open_log_file(path));
        auto size = std::filesystem::file_size(path);
        if (c.kept) {
            EXPECT_GT(size, c.existing);
        } else {
            EXPECT_LT(size, 200u);
        }
        auto text = read_file(path).value();
        EXPECT_NE(text.find("info quillmarsh_host::test: hello"), std::string::npos);
    }
}

TEST(EntryLoggingTest, MissingFoldersAreCreated) {
    quillmarsh::testing::TempDir dir;
    auto path = dir.path() / "a" / "b" / "host.log";
    log_one_line(open_log_file(path));
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(EntryLoggingTest, UnusableFolderGivesNoFileSink) {
    quillmarsh::testing::TempDir dir;
    write_bytes(dir / "blocker", 1);
    EXPECT_FALSE(open_log_file(dir.path() / "blocker" / "host.log"));
}

}  // namespace
}  // namespace quillmarsh::host::entry
