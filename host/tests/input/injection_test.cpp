// The records each keyboard and mouse event becomes, and what injection keeps between events.

#include <gtest/gtest.h>

#include "input/injection.hpp"
#include "input/recorded_batches.hpp"

namespace quillmarsh::host::input {
namespace {

using namespace records::input;
using testing::RecordedBatches;

struct Sent {
    std::uint32_t type;
    std::int32_t dx = 0, dy = 0;
    std::uint32_t data = 0, flags = 0;
    std::uint16_t scan = 0;
    friend bool operator==(const Sent&, const Sent&) = default;
};
Sent mouse(std::int32_t dx, std::int32_t dy, std::uint32_t data, std::uint32_t flags) {
    return {platform::kInputMouse, dx, dy, data, flags, 0};
}
Sent key(std::uint16_t scan, std::uint32_t flags) { return {platform::kInputKeyboard, 0, 0, 0, flags, scan}; }

std::vector<Sent> sent_of(const std::vector<platform::Input>& records) {
    std::vector<Sent> out;
    for (const auto& r : records) {
        if (r.type == platform::kInputMouse) {
            out.push_back(mouse(r.mouse.dx, r.mouse.dy, r.mouse.mouse_data, r.mouse.flags));
            EXPECT_EQ(r.mouse.extra_info, kInjectedExtraInfo);
        } else {
            out.push_back(key(r.keyboard.scan, r.keyboard.flags));
            EXPECT_EQ(r.keyboard.extra_info, kInjectedExtraInfo);
        }
    }
    return out;
}

void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{type " << s.type << " dx " << s.dx << " dy " << s.dy << " data " << static_cast<std::int32_t>(s.data)
        << " flags 0x" << std::hex << s.flags << " scan 0x" << s.scan << std::dec << "}";
}

struct InjectionCase {
    const char* name;
    std::optional<CaptureMode> mode;  // a capture target set first
    std::uint32_t display = 0;
    std::vector<records::InputMessage> events;
    std::vector<Sent> expected;
};

class InjectionTest : public ::testing::TestWithParam<InjectionCase> {};

TEST_P(InjectionTest, SendsExactlyTheseRecords) {
    const auto& c = GetParam();
    RecordedBatches batches;
    const auto start = Clock::now();
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, start);
    if (c.mode) injection.set_capture_target(*c.mode, c.display, start);
    for (const auto& event : c.events) EXPECT_TRUE(injection.inject_event(event, start));
    EXPECT_EQ(sent_of(batches.records), c.expected);
}

constexpr std::uint32_t kAbsolute = 0x8001, kVirtual = 0xC001, kRelative = 0x2001;
constexpr std::uint32_t kScan = 0x8, kExtended = 0x1, kUp = 0x2, kUnicode = 0x4;

INSTANTIATE_TEST_SUITE_P(
    Events, InjectionTest,
    ::testing::Values(
        InjectionCase{"MoveToTheRightEdge", {}, 0, {MouseMove{1, 0}}, {mouse(65518, 30, 0, kAbsolute)}},
        InjectionCase{"MoveNotANumberIsTheEdge", {}, 0, {MouseMove{std::nan(""), 2}}, {mouse(17, 65505, 0, kAbsolute)}},
        InjectionCase{"RelativeFractionsCarryOver", {}, 0,
                      {MouseRelative{0.4, 0}, MouseRelative{0.4, 0}, MouseRelative{0.4, 0}},
                      {mouse(1, 0, 0, kRelative)}},
        InjectionCase{"WheelKeepsHalfANotch", {}, 0, {Wheel{0, 100}, Wheel{0, 20}},
                      {mouse(0, 0, static_cast<std::uint32_t>(-240), 0x800),
                       mouse(0, 0, static_cast<std::uint32_t>(-120), 0x800)}},
        InjectionCase{"HorizontalWheelFirst", {}, 0, {Wheel{-80, 40}},
                      {mouse(0, 0, static_cast<std::uint32_t>(-240), 0x1000),
                       mouse(0, 0, static_cast<std::uint32_t>(-120), 0x800)}},
        InjectionCase{"ButtonWithANegativePositionStaysInPlace", {}, 0, {MouseDown{0, -0.1, 0.5}},
                      {mouse(0, 0, 0, 0x2)}},
        InjectionCase{"ButtonMovesFirst", {}, 0, {MouseDown{2, 0, 0}, MouseUp{4, 1, 1}},
                      {mouse(17, 30, 0, kAbsolute), mouse(0, 0, 0, 0x8), mouse(65518, 65505, 0, kAbsolute),
                       mouse(0, 0, 2, 0x100)}},
        InjectionCase{"ButtonAboveFourIsDropped", {}, 0, {MouseDown{5, 0, 0}}, {}},
        InjectionCase{"OneDisplayNamingThePrimaryUsesThePrimary", CaptureMode::OneDisplay, 1, {MouseMove{1, 0}},
                      {mouse(65518, 30, 0, kAbsolute)}},
        // 1920 + 1279 over a 3200-pixel box: ((3199 << 17) + 65536) / 6400.
        InjectionCase{"OneOtherDisplayUsesTheVirtualDesktop", CaptureMode::OneDisplay, 2, {MouseMove{1, 0}},
                      {mouse(65525, 30, 0, kVirtual)}},
        InjectionCase{"AllDisplays", CaptureMode::AllDisplays, 0, {MouseMove{0, 0}}, {mouse(10, 30, 0, kVirtual)}},
        InjectionCase{"KeyByPosition", {}, 0, {KeyDown{"KeyA", "q"}, KeyUp{"KeyA", "q"}},
                      {key(0x1E, kScan), key(0x1E, kScan | kUp)}},
        InjectionCase{"ExtendedKey", {}, 0, {KeyDown{"NumLock", ""}}, {key(0x45, kScan | kExtended)}},
        InjectionCase{"CharacterAboveTheBasicPlane", {}, 0,
                      {KeyDown{"", "\xF0\x9F\x98\x80"}, KeyUp{"", "\xF0\x9F\x98\x80"}},
                      {key(0xD83D, kUnicode), key(0xDE00, kUnicode), key(0xD83D, kUnicode | kUp),
                       key(0xDE00, kUnicode | kUp)}},
        InjectionCase{"UnknownKeyInjectsNothing", {}, 0, {KeyDown{"Unknown", "ab"}, KeyUp{"Unknown", "ab"}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Injection, AHeldKeyIsReleasedWithWhatPressedIt) {
    RecordedBatches batches;
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now());
    ASSERT_TRUE(injection.inject_event(KeyDown{"Unknown", "\xC3\xA9"}, Clock::now()));
    ASSERT_TRUE(injection.inject_event(KeyUp{"Unknown", "x"}, Clock::now()));
    EXPECT_EQ(sent_of(batches.records), (std::vector{key(0xE9, kUnicode), key(0xE9, kUnicode | kUp)}));
}

TEST(Injection, SixtyFourHeldKeysIgnoreAnotherButRepeatAHeldOne) {
    RecordedBatches batches;
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now());
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(injection.inject_event(KeyDown{"Code" + std::to_string(i), std::string(1, char('!' + i))}, Clock::now()));
    }
    batches.records.clear();
    ASSERT_TRUE(injection.inject_event(KeyDown{"KeyA", "a"}, Clock::now()));
    EXPECT_TRUE(batches.records.empty());
    ASSERT_TRUE(injection.inject_event(KeyDown{"Code0", "z"}, Clock::now()));  // the stored action, not "z"
    ASSERT_TRUE(injection.inject_event(KeyUp{"KeyA", "a"}, Clock::now()));
    EXPECT_EQ(sent_of(batches.records), (std::vector{key('!', kUnicode), key(0x1E, kScan | kUp)}));
    EXPECT_EQ(injection.held_key_count(), 64u);
}

TEST(Injection, ReleasingLetsGoOfKeysAndButtonsAndForgetsTheRemainder) {
    RecordedBatches batches;
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now());
    ASSERT_TRUE(injection.inject_event(KeyDown{"ShiftLeft", "Shift"}, Clock::now()));
    ASSERT_TRUE(injection.inject_event(MouseDown{0, -1, -1}, Clock::now()));
    ASSERT_TRUE(injection.inject_event(MouseRelative{0.4, 0}, Clock::now()));
    batches.records.clear();
    injection.release_held_input();
    injection.release_held_input();  // nothing left to release
    ASSERT_TRUE(injection.inject_event(MouseRelative{0.4, 0}, Clock::now()));
    EXPECT_EQ(sent_of(batches.records), (std::vector{key(0x2A, kScan | kUp), mouse(0, 0, 0, 0x4)}));
}

TEST(Injection, AFailedKeyDownStillCountsAsHeld) {
    RecordedBatches batches;
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now());
    batches.refuse = true;
    EXPECT_FALSE(injection.inject_event(KeyDown{"KeyA", "a"}, Clock::now()));
    batches.refuse = false;
    injection.release_held_input();
    EXPECT_EQ(sent_of(batches.records), (std::vector{key(0x1E, kScan | kUp)}));
}

TEST(Injection, AnOversizedDeltaFailsAndKeepsTheRemainder) {
    RecordedBatches batches;
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now());
    ASSERT_TRUE(injection.inject_event(MouseRelative{0.4, 0}, Clock::now()));
    auto failed = injection.inject_event(MouseRelative{1e12, 0}, Clock::now());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "you tried to simulate invalid input: (invalid mouse delta)");
    ASSERT_TRUE(injection.inject_event(MouseRelative{0.4, 0}, Clock::now()));
    EXPECT_EQ(sent_of(batches.records), (std::vector{mouse(1, 0, 0, kRelative)}));
}

TEST(Injection, MediaKeysGoThroughTheHelperAsVirtualKeys) {
    RecordedBatches batches;
    Injection injection(batches.sender(), batches.helper(), testing::two_displays, Clock::now());
    ASSERT_TRUE(injection.inject_event(KeyDown{"AudioVolumeMute", ""}, Clock::now()));
    ASSERT_TRUE(injection.inject_event(KeyUp{"AudioVolumeMute", ""}, Clock::now()));
    EXPECT_TRUE(batches.records.empty());
    ASSERT_EQ(batches.helper_records.size(), 2u);
    EXPECT_EQ(batches.helper_records[0].keyboard.virtual_key, 0xAD);
    EXPECT_EQ(batches.helper_records[1].keyboard.flags, kUp);
}

}  // namespace
}  // namespace quillmarsh::host::input
