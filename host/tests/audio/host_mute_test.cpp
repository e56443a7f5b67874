#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "audio/host_mute.hpp"
#include "quillmarsh/common/log.hpp"
#include "quillmarsh/common/private_file.hpp"
#include "quillmarsh/platform/simulated_audio.hpp"
#include "support/scoped_env.hpp"

namespace quillmarsh::host::audio {
namespace {

namespace endpoints = platform::audio_endpoints;

constexpr std::string_view kOff = "the computer's own sound is off while the viewer is connected";
constexpr std::string_view kBack = "the computer's own sound is back";
constexpr std::string_view kNoticed = "someone at the computer turned its sound on again: it stays on";
constexpr std::string_view kAwayBack = "an output that was away is back, with its own sound on again";
constexpr std::string_view kAwayCount = "1 muted output(s) away (unplugged or switched off): their sound comes back when they return";

class HostMute : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qm-host-mute-" + std::to_string(::getpid()));
    std::filesystem::path file = dir / "muted-outputs.json";
    std::shared_ptr<endpoints::SimulatedAudio> audio = std::make_shared<endpoints::SimulatedAudio>(
        std::vector<endpoints::SimulatedOutput>{{.id = "speakers", .label = "Speakers"}, {.id = "phones", .label = "Headphones"}});
    std::optional<host::testing::ScopedEnv> config;
    log::Capture logs;

    void SetUp() override {
        std::filesystem::create_directories(dir);
        config.emplace("QUILLMARSH_CONFIG_DIR", dir.string());
        endpoints::simulate_audio(audio);
        testing::forget_muted_outputs_state();
        host_mute_wanted().store(false);
    }
    void TearDown() override {
        host_mute_wanted().store(false);
        testing::forget_muted_outputs_state();
        endpoints::simulate_audio(nullptr);
        std::filesystem::remove_all(dir);
    }
    std::string file_text() const {
        auto text = read_file(file);
        return text ? *text : std::string("(none)");
    }
};

TEST_F(HostMute, MutesTheCapturedOutputAndGivesItBackAtTheEnd) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    EXPECT_EQ(audio->muted("speakers"), true);
    EXPECT_EQ(audio->muted("phones"), false);
    EXPECT_EQ(logs.count(kOff), 1U);
    EXPECT_EQ(file_text(), R"({"speakers":{"before":false}})");
    apply_host_mute("speakers", 101);
    EXPECT_EQ(logs.count(kOff), 1U);
    unregister_audio_watcher(102);
    EXPECT_EQ(audio->muted("speakers"), false);
    EXPECT_EQ(logs.count(kBack), 1U);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HostMute, AnOutputMutedBeforeStaysMutedWithoutTheBackLine) {
    audio->set_muted("speakers", true);
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    EXPECT_EQ(file_text(), R"({"speakers":{"before":true}})");
    unregister_audio_watcher(101);
    EXPECT_EQ(audio->muted("speakers"), true);
    EXPECT_EQ(logs.count(kBack), 0U);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HostMute, SomeoneTurningTheSoundOnWins) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    audio->set_muted("speakers", false);
    apply_host_mute("speakers", 101);
    apply_host_mute("speakers", 102);
    EXPECT_EQ(audio->muted("speakers"), false);
    EXPECT_EQ(logs.count(kNoticed), 1U);
    unregister_audio_watcher(103);
    EXPECT_EQ(logs.count(kBack), 0U);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HostMute, MutingOffGivesBackQuietly) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    host_mute_wanted().store(false);
    apply_host_mute("speakers", 101);
    EXPECT_EQ(audio->muted("speakers"), false);
    EXPECT_EQ(logs.count(kBack), 0U);
    unregister_audio_watcher(102);
}

TEST_F(HostMute, FollowsAMoveToHeadphones) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    apply_host_mute("phones", 101);
    EXPECT_EQ(audio->muted("speakers"), false);
    EXPECT_EQ(audio->muted("phones"), true);
    EXPECT_EQ(file_text(), R"({"phones":{"before":false}})");
    unregister_audio_watcher(102);
}

TEST_F(HostMute, AnOutputAwayAndBackGetsItsSoundBetweenSessions) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("phones", 100);
    audio->set_present("phones", false);
    apply_host_mute("speakers", 101);  // the capture went back to the speakers
    EXPECT_EQ(file_text(), R"({"phones":{"before":false,"away_since":101},"speakers":{"before":false}})");
    unregister_audio_watcher(102);
    EXPECT_EQ(logs.count(kAwayCount), 0U);  // away already before the end
    EXPECT_EQ(file_text(), R"({"phones":{"before":false,"away_since":101}})");
    give_back_between_sessions(200);
    EXPECT_EQ(logs.count(kAwayBack), 0U);
    audio->set_present("phones", true);
    give_back_between_sessions(205);
    EXPECT_EQ(audio->muted("phones"), false);
    EXPECT_EQ(logs.count(kAwayBack), 1U);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HostMute, AnOutputGoneAtTheEndIsCountedAndForgottenAfterThirtyDays) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("phones", 100);
    audio->set_present("phones", false);
    unregister_audio_watcher(101);
    EXPECT_EQ(logs.count(kAwayCount), 1U);
    give_back_between_sessions(101 + kForgetAwayAfterSeconds - 1);
    EXPECT_TRUE(std::filesystem::exists(file));
    give_back_between_sessions(101 + kForgetAwayAfterSeconds);
    EXPECT_EQ(logs.count("an output away for 30 days is forgotten; its sound stays as it is"), 1U);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(HostMute, TwoWatchersGiveBackOnlyWhenTheSecondEnds) {
    register_audio_watcher();
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    unregister_audio_watcher(101);
    EXPECT_EQ(audio->muted("speakers"), true);
    give_back_between_sessions(102);  // a watcher still runs: nothing changes
    EXPECT_EQ(audio->muted("speakers"), true);
    unregister_audio_watcher(103);
    EXPECT_EQ(audio->muted("speakers"), false);
}

TEST_F(HostMute, CloseGivesBackAndNoWatcherMutesAgain) {
    register_audio_watcher();
    host_mute_wanted().store(true);
    apply_host_mute("speakers", 100);
    close_muted_outputs(101);
    EXPECT_EQ(audio->muted("speakers"), false);
    EXPECT_EQ(logs.count(kBack), 1U);
    apply_host_mute("speakers", 102);
    EXPECT_EQ(audio->muted("speakers"), false);
    unregister_audio_watcher(103);
}

TEST_F(HostMute, AFileFromAnEarlierRunIsGivenBackAtStart) {
    audio->set_muted("speakers", true);
    ASSERT_TRUE(write_private_file(file, std::string_view(R"({"speakers":{"before":false},"gone":{"before":false}})")));
    give_back_between_sessions(500);
    EXPECT_EQ(audio->muted("speakers"), false);
    EXPECT_EQ(logs.count(kBack), 1U);
    EXPECT_EQ(logs.count(kAwayCount), 1U);
    EXPECT_EQ(file_text(), R"({"gone":{"before":false,"away_since":500}})");
    give_back_between_sessions(505);
    EXPECT_EQ(logs.count(kAwayCount), 1U);
}

}  // namespace
}  // namespace quillmarsh::host::audio
