// The host mute survives a crash: a capture that muted Speakers is killed, and the next
// quillmarsh-host run gives Speakers their sound back, or leaves them muted when the user had muted
// them before, and takes away the tap in front of them, before any viewer comes.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <thread>

#include "audio/host_mute.hpp"
#include "audio/start_audio_capture.hpp"
#include "quillmarsh/platform/audio_endpoints.hpp"
#include "quillmarsh/test_support/pulse_daemon.hpp"
#include "support/agent_process.hpp"

extern char** environ;

namespace quillmarsh::host::testing {
namespace {

using namespace std::chrono_literals;
namespace endpoints = platform::audio_endpoints;

// Run only as the helper process below: captures with the host mute wanted until killed.
TEST(HostMuteHelper, DISABLED_CapturesWithTheMuteWanted) {
    audio::host_mute_wanted().store(true);
    auto capture = audio::start_audio_capture();
    ASSERT_TRUE(capture);
    for (;;) std::this_thread::sleep_for(1s);
}

pid_t start_helper() {
    std::vector<std::string> args{"/proc/self/exe", "--gtest_filter=HostMuteHelper.DISABLED_CapturesWithTheMuteWanted",
                                  "--gtest_also_run_disabled_tests"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    return ::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

class HostMuteAcceptance : public AgentProcessTest {
protected:
    std::optional<test_support::PulseDaemon> daemon = test_support::PulseDaemon::start();
    std::optional<ScopedEnv> server;
    ScopedEnv real{"QUILLMARSH_SYNTHETIC", std::nullopt};

    void SetUp() override {
        ASSERT_TRUE(daemon);
        server.emplace("PULSE_SERVER", daemon->server());
    }
    static bool speakers_muted() {
        return endpoints::audio_system().set_mute("qm_speakers", endpoints::MuteAction::Read) == endpoints::MuteResult::WasMuted;
    }
};

// How the user had left the speakers before the capture that muted them.
struct SpeakersBefore {
    const char* name;
    bool muted;
    const char* saved;  // muted-outputs.json while the capture runs
};

void PrintTo(const SpeakersBefore& c, std::ostream* out) { *out << c.name; }

class HostMuteAfterACrash : public HostMuteAcceptance, public ::testing::WithParamInterface<SpeakersBefore> {};

TEST_P(HostMuteAfterACrash, TheNextRunGivesTheSpeakersBackAsTheUserHadThem) {
    if (GetParam().muted) ASSERT_TRUE(daemon->pactl("set-sink-mute qm_speakers 1"));
    const pid_t helper = start_helper();
    ASSERT_GT(helper, 0);
    EXPECT_TRUE(eventually([&] { return speakers_muted() && file("muted-outputs.json") == GetParam().saved; }, 20s));
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    ASSERT_TRUE(speakers_muted());
    ASSERT_TRUE(daemon->pactl("get-sink-mute qm_speakers.quillmarsh_tap")) << "the tap the capture records while muted";

    ASSERT_FALSE(paired().id.empty());
    auto running = std::async(std::launch::async, [this] { return run_host({"run"}, options()); });
    EXPECT_TRUE(eventually([&] { return !file("muted-outputs.json"); }, 30s));
    EXPECT_TRUE(eventually([&] { return !daemon->pactl("get-sink-mute qm_speakers.quillmarsh_tap"); }, 30s));
    EXPECT_EQ(speakers_muted(), GetParam().muted);
    EXPECT_TRUE(eventually([this] { return set_stop_event(); }, 30s));
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    const auto ran = running.get();
    EXPECT_EQ(ran.exit_code, 0) << ran.out << ran.err;
    EXPECT_EQ((ran.out + ran.err).find("the computer's own sound is back") != std::string::npos, !GetParam().muted) << ran.out << ran.err;
    EXPECT_EQ(speakers_muted(), GetParam().muted) << "as the user had them";
}

INSTANTIATE_TEST_SUITE_P(Speakers, HostMuteAfterACrash,
                         ::testing::Values(SpeakersBefore{"On", false, R"({"qm_speakers":{"before":false}})"},
                                           SpeakersBefore{"MutedByTheUser", true, R"({"qm_speakers":{"before":true}})"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillmarsh::host::testing
