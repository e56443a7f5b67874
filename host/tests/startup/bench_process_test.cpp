// `quillmarsh-host bench` as a process on the synthetic display and sound.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <regex>
#include <sstream>

#include "quillmarsh/testing/temp_dir.hpp"
#include "support/host_process.hpp"

namespace quillmarsh::host {
namespace {

using testing::ProcessOptions;
using testing::run_host;

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class BenchProcess : public ::testing::Test {
protected:
    ProcessOptions options() const {
        ProcessOptions o;
        o.environment = {{"QUILLMARSH_CONFIG_DIR", folder.path().string()},
                         {"QUILLMARSH_SYNTHETIC", "1"},
                         {"QUILLMARSH_LOG", "error"},
                         {"NO_COLOR", "1"}};
        return o;
    }
    quillmarsh::testing::TempDir folder;
};

TEST_F(BenchProcess, ASecondOnTheSyntheticSourceReportsEveryLine) {
    const auto png = (folder.path() / "last.png").string();
    const auto run = run_host({"bench", "--seconds", "1", "--max-height", "360", "--fps", "30", "--png", png}, options());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 8u) << run.out;
    EXPECT_EQ(lines[0], "display 0: Synthetic display 1920x1080 at (0, 0), primary");
    EXPECT_EQ(lines[1], "display 0: source 640x360, stream 640x360");  // the synthetic source draws at the stream size
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(capturing 640x360, target 30 fps, 20000 kbit/s, encoder .+ \(H\.264\))")))
        << lines[2];
    EXPECT_EQ(lines[3], fmt::format("picture saved: {} (640x360)", png));
    EXPECT_TRUE(std::regex_match(lines[4], std::regex(R"(active encoder: .+ \(H\.264\))"))) << lines[4];
    EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(captured \d+\.\d fps, encoded \d+\.\d fps)"))) << lines[5];
    EXPECT_TRUE(std::regex_match(lines[6], std::regex(R"(encode time avg \d+\.\d\d ms, worst \d+\.\d\d ms, output \d+\.\d Mbit/s)")))
        << lines[6];
    EXPECT_TRUE(std::regex_match(lines[7], std::regex(R"(audio: [1-9]\d*\.\d Opus packets/s, \d+\.\d kbit/s)"))) << lines[7];
    EXPECT_TRUE(std::filesystem::exists(png));
}

TEST_F(BenchProcess, NoSecondsReportsZeroRatesAndNoEncodeTimes) {
    const auto run = run_host({"bench", "--seconds", "0", "--max-height", "360", "--monitor", "ALL"}, options());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const auto lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_TRUE(lines[1].starts_with("all displays: source ")) << lines[1];
    EXPECT_EQ(lines[4], "captured 0.0 fps, encoded 0.0 fps");
    EXPECT_EQ(lines[5], "audio: 0.0 Opus packets/s, 0.0 kbit/s");
}

}  // namespace
}  // namespace quillmarsh::host
