#include "logging/log_file.hpp"

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <gtest/gtest.h>

#include "logging/crash_timestamp.hpp"

namespace quillmarsh::viewer::logging {
namespace {

namespace fs = std::filesystem;

class LogFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("viewer-log-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path log() const { return folder_ / "client.log"; }
    fs::path rotated() const { return folder_ / "client.1.log"; }
    void make_log(std::uintmax_t size) const {
        std::ofstream(log()).close();
        fs::resize_file(log(), size);
    }
    static std::string tail(const fs::path& path, std::size_t n) {
        std::ifstream in(path, std::ios::binary);
        std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return all.substr(all.size() > n ? all.size() - n : 0);
    }

    fs::path folder_;
};

TEST_F(LogFileTest, AFullFileIsRotatedBeforeTheFirstLine) {
    make_log(LogFile::kMaxBytes);
    std::ofstream(rotated()) << "older generation\n";
    auto file = LogFile::open(log());
    ASSERT_TRUE(file);
    EXPECT_EQ(fs::file_size(rotated()), LogFile::kMaxBytes);
    EXPECT_EQ(fs::file_size(log()), 0u);
    file->write("first\n");
    EXPECT_EQ(tail(log(), 100), "first\n");
}

TEST_F(LogFileTest, TwoWritersEachRotateOnTheirOwnCount) {
    make_log(LogFile::kMaxBytes - 1);
    auto a = LogFile::open(log());
    auto b = LogFile::open(log());
    ASSERT_TRUE(a && b);
    a->write("\n");  // exactly at the limit: no rotation
    EXPECT_EQ(fs::file_size(log()), LogFile::kMaxBytes);
    EXPECT_FALSE(fs::exists(rotated()));
    a->write("a\n");  // past it: rotated first
    EXPECT_EQ(fs::file_size(rotated()), LogFile::kMaxBytes);
    EXPECT_EQ(tail(log(), 100), "a\n");
    b->write("\n");  // b still believes the file one byte short, and writes into the moved file
    EXPECT_EQ(fs::file_size(rotated()), LogFile::kMaxBytes + 1);
    b->write("b\n");  // now b rotates on its own count, replacing client.1.log
    EXPECT_EQ(tail(rotated(), 100), "a\n");
    EXPECT_EQ(tail(log(), 100), "b\n");
}

TEST_F(LogFileTest, ALineLongerThanTheLimitGoesIntoAnEmptyFile) {
    auto file = LogFile::open(log(), 8);
    ASSERT_TRUE(file);
    file->write("0123456789\n");
    EXPECT_FALSE(fs::exists(rotated()));
    const std::string_view pieces[] = {"x", " ", "y\n"};
    file->write_from_signal(pieces);
    EXPECT_EQ(tail(rotated(), 100), "0123456789\n");
    EXPECT_EQ(tail(log(), 100), "x y\n");
}

TEST_F(LogFileTest, NoFileInAMissingFolder) { EXPECT_FALSE(LogFile::open(folder_ / "missing" / "client.log")); }

TEST(CrashTimestamp, ProlepticGregorianMilliseconds) {
    struct Row {
        std::int64_t ms;
        std::string_view expected;
    };
    const Row rows[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-5, "1970-01-01T00:00:00.000Z"},
        {951'782'400'123, "2000-02-29T00:00:00.123Z"},
        {1'797'384'923'456, "2026-12-16T01:35:23.456Z"},
        {253'402'300'799'999, "9999-12-31T23:59:59.999Z"},
    };
    for (const Row& row : rows) {
        char out[kCrashTimestampLength];
        format_crash_timestamp(row.ms, out);
        EXPECT_EQ(std::string_view(out, sizeof out), row.expected) << row.ms;
    }
}

}  // namespace
}  // namespace quillmarsh::viewer::logging
