// The input thread with its production worker injecting into a private X server, as a viewer's
// events arrive: what a full-screen client sees is what was meant.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include <cstdlib>
#include <future>

#include "input/input_service.hpp"
#include "quillmarsh/common/utf8.hpp"
#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/platform/input_desktop.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/runtime/clock.hpp"
#include "quillmarsh/testing/eventually.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "quillmarsh/records/input.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"
#include "quillmarsh/test_support/xvfb.hpp"

namespace quillmarsh {
namespace {

using namespace records::input;
using test_support::XRecordedEvent;
using Kind = XRecordedEvent::Kind;

class InputAcceptanceTest : public ::testing::Test {
protected:
    // One server for the suite: the process keeps one X connection for its input.
    static void SetUpTestSuite() { xvfb = new std::optional<test_support::Xvfb>(test_support::Xvfb::start(1920, 1080)); }
    static void TearDownTestSuite() {
        // The input threads close their X connections (the clipboard's too) before their server goes.
        (void)quillmarsh::testing::eventually([] { return !input_thread_running(); }, std::chrono::seconds(5));
        delete xvfb;
        xvfb = nullptr;
    }

    static bool input_thread_running() {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string name;
            if (std::getline(comm, name) && name == "input") return true;
        }
        return false;
    }
    void TearDown() override { service.reset(); }

    void SetUp() override {
        ASSERT_TRUE(*xvfb);
        // Before the input thread starts: it reads the environment, which setenv may move under it.
        ::setenv("DISPLAY", (*xvfb)->display().c_str(), 1);
        ::unsetenv("QUILLMARSH_DISABLE_INPUT");
        ::setenv("QUILLMARSH_PIPE_DIR", pipes.path().c_str(), 1);
        ::setenv("QUILLMARSH_SYSTEM_UID", std::to_string(::getuid()).c_str(), 1);
        recorder = test_support::XInputRecorder::open((*xvfb)->display());
        ASSERT_TRUE(recorder);
        auto spawned = host::input::spawn_input_thread();
        ASSERT_TRUE(spawned);
        service = *spawned;
    }

    void send(const records::InputMessage& message) {
        service->submit(*json::parse(records::serialize_input_message(message)), ++sequence);
    }

    static inline std::optional<test_support::Xvfb>* xvfb = nullptr;
    testing::TempDir pipes;  // where the priority service's pipes are, for the secure desktop
    std::optional<test_support::XInputRecorder> recorder;
    std::shared_ptr<host::input::InputService> service;
    std::uint64_t sequence = 0;
};

TEST_F(InputAcceptanceTest, PointerKeysAndCharactersReachTheDisplay) {
    send(MouseMove{0.5, 0.25});
    auto moved = recorder->next(Kind::Motion);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->x, 960);
    EXPECT_EQ(moved->y, 270);

    send(MouseDown{0, -1, -1});
    send(MouseUp{0, -1, -1});
    auto clicked = recorder->next(Kind::Button);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(clicked->button, 1u);

    send(Wheel{0, 80});
    for (int click = 0; click < 2; ++click) {
        auto wheel = recorder->next(Kind::Button);
        ASSERT_TRUE(wheel);
        EXPECT_EQ(wheel->button, 5u);
    }

    struct Typed {
        std::vector<records::InputMessage> events;
        const char* text;
    };
    const std::vector<Typed> typed{
        {{KeyDown{"KeyA", "a"}, KeyUp{"KeyA", "a"}}, "a"},
        {{KeyDown{"ShiftLeft", "Shift"}, KeyDown{"KeyA", "A"}, KeyUp{"KeyA", "A"}, KeyUp{"ShiftLeft", "Shift"}}, "A"},
        {{KeyDown{"Unknown", "\xC3\xA9"}, KeyUp{"Unknown", "\xC3\xA9"}}, "\xC3\xA9"},
        {{KeyDown{"Unknown", "\xF0\x9F\x98\x80"}, KeyUp{"Unknown", "\xF0\x9F\x98\x80"}}, "\xF0\x9F\x98\x80"},
    };
    for (const auto& t : typed) {
        for (const auto& event : t.events) send(event);
        auto key = recorder->next(Kind::Key);
        ASSERT_TRUE(key) << t.text;
        EXPECT_EQ(key->text, t.text);
    }
}

TEST_F(InputAcceptanceTest, OnTheSecureDesktopKeysGoToThePriorityServiceNotTheDisplay) {
    using namespace std::chrono_literals;
    runtime::VirtualClock clock;  // the worker keeps its desktop answer for 100 ms of it
    auto server = platform::PipeServer::create(platform::kSecureInputPipe);
    ASSERT_TRUE(server);
    auto received = std::async(std::launch::async, [&] {
        std::vector<std::uint8_t> frame(18);
        auto connection = server->accept();
        if (!connection || !connection->read_exact(frame)) frame.clear();
        return frame;
    });
    platform::simulate_input_desktop({true, "Winlogon"});
    send(KeyDown{"KeyA", "a"});
    send(KeyUp{"KeyA", "a"});
    const std::vector<std::uint8_t> expected{0x01, 0x00, 0, 0, 0, 0, 0x1e, 0, 0, 0, 0x08, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(received.get(), expected);

    platform::simulate_input_desktop({});
    clock.advance(200ms);
    send(KeyDown{"KeyB", "b"});
    send(KeyUp{"KeyB", "b"});
    auto key = recorder->next(Kind::Key);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->text, "b") << "the secure desktop's key reached the display";
}

// Each character as a text key (no position): typed waits for each to arrive, pasted sends all at
// once. Characters outside the layout borrow spare keycodes, more of them than there are spare
// keycodes among the Greek letters; "A!" sit behind Shift.
TEST_F(InputAcceptanceTest, EveryCharacterTypedOrPastedArrivesWhateverTheLayout) {
    struct Case {
        const char* name;
        std::vector<std::string> characters;
    };
    std::vector<std::string> greek;
    for (char32_t c = U'\u03B1'; c <= U'\u03C9'; ++c) {
        if (c == U'\u03C2') continue;  // final sigma is the one lowercase letter without a capital
        std::string letter;
        append_utf8(letter, c);
        greek.push_back(letter);
        append_utf8(letter = "", c - 0x20);
        greek.push_back(letter);
    }
    const std::vector<Case> cases{
        {"phrase", {"c", "a", "f", "\u00E9", " ", "\u00FC", "b", "e", "r", " ", "5", "\u20AC"}},
        {"shifted", {"A", "!", "\u00C9", "a"}},
        {"greek", greek},
    };
    for (const auto& c : cases) {
        for (const bool pasted : {false, true}) {
            std::string sent, arrived;
            for (const auto& character : c.characters) {
                send(KeyDown{"", character});
                send(KeyUp{"", character});
                sent += character;
                if (pasted) continue;
                if (auto key = recorder->next(Kind::Key)) arrived += key->text;
            }
            while (pasted && arrived.size() < sent.size()) {
                auto key = recorder->next(Kind::Key);
                if (!key) break;
                arrived += key->text;
            }
            EXPECT_EQ(arrived, sent) << c.name << (pasted ? " pasted" : " typed");
        }
    }
}

// A character behind Shift while the viewer holds Shift, and one on level one despite it: each
// arrives as sent, not as the held modifier would make it.
TEST_F(InputAcceptanceTest, CharactersArriveAsSentWhileTheViewerHoldsShift) {
    send(KeyDown{"ShiftLeft", "Shift"});
    std::string arrived;
    for (const char* character : {"a", "B", "1", "\u00FC"}) {
        send(KeyDown{"", character});
        send(KeyUp{"", character});
        if (auto key = recorder->next(Kind::Key)) arrived += key->text;
    }
    send(KeyUp{"ShiftLeft", "Shift"});
    EXPECT_EQ(arrived, "aB1\u00FC");
}

}  // namespace
}  // namespace quillmarsh
