// quillmarsh_hostw beside the programs it starts: stand-ins that write down how they were started.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quillmarsh/test_support/child_process.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"

namespace quillmarsh {
namespace {

class LauncherAcceptance : public ::testing::Test {
protected:
    testing::TempDir folder;
    std::filesystem::path install = folder.path() / "with space";

    void SetUp() override {
        std::filesystem::create_directories(install);
        std::filesystem::copy_file(QUILLMARSH_LAUNCHER_PROGRAM, install / "quillmarsh_hostw");
    }

    // A program that records its arguments, where its output goes, and its session.
    void stand_in(const std::string& name) {
        const auto path = install / name;
        std::ofstream(path) << "#!/bin/sh\n"
                            << "echo \"$* out=$(readlink /proc/$$/fd/1) leader=$(ps -o sid= -p $$ | tr -d ' ')-$$\" > \""
                            << (install / (name + ".started")).string() << ".tmp\"\n"
                            << "mv \"" << (install / (name + ".started")).string() << ".tmp\" \""
                            << (install / (name + ".started")).string() << "\"\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    // What the stand-in wrote, once it has; a guard against hanging, not a measurement.
    std::optional<std::string> record_of(const std::string& name) const {
        const auto path = install / (name + ".started");
        (void)quillmarsh::testing::eventually([&] { return std::filesystem::exists(path); }, std::chrono::seconds(10));
        std::ifstream file(path);
        if (!file) return std::nullopt;
        std::string line;
        std::getline(file, line);
        return line;
    }

    int launch() const {
        return test_support::run_program(install / "quillmarsh_hostw", {"ignored", "--json"}).exit_code;
    }
};

TEST_F(LauncherAcceptance, StartsTheHostInTheBackground) {
    stand_in("quillmarsh-host");
    EXPECT_EQ(launch(), 0);
    auto record = record_of("quillmarsh-host");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->starts_with("run --background out=/dev/null ")) << *record;
    // The host leads a session of its own: its session id is its process id.
    const auto leader = record->substr(record->find("leader=") + 7);
    EXPECT_EQ(leader.substr(0, leader.find('-')), leader.substr(leader.find('-') + 1)) << *record;
}

TEST_F(LauncherAcceptance, PrefersThePackagedApp) {
    stand_in("quillmarsh-host");
    stand_in("Quillmarsh");
    EXPECT_EQ(launch(), 0);
    auto record = record_of("Quillmarsh");
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->starts_with("--background out=")) << *record;
    EXPECT_FALSE(std::filesystem::exists(install / "quillmarsh-host.started"));
}

TEST_F(LauncherAcceptance, WithNothingBesideItEndsWithZero) { EXPECT_EQ(launch(), 0); }

}  // namespace
}  // namespace quillmarsh
