// Which key each viewer key event resolves to.

#include <gtest/gtest.h>

#include "input/key_for_code.hpp"

namespace quillmarsh::host::input {
namespace {

struct KeyCase {
    const char* code;
    const char* key;
    KeyAction expected;
};

class KeyForCodeTest : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyForCodeTest, ResolvesByPositionThenMediaThenCharacter) {
    EXPECT_EQ(key_for_code(GetParam().code, GetParam().key), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyForCodeTest,
    ::testing::Values(KeyCase{"KeyA", "q", ScanKey{0x1E}},           // the position wins over the layout
                      KeyCase{"NumLock", "NumLock", ScanKey{0xE045}},  // extended, unlike its keypad row
                      KeyCase{"Numpad7", "7", ScanKey{0x47}},
                      KeyCase{"OSLeft", "Meta", ScanKey{0xE05B}}, KeyCase{"MetaLeft", "Meta", ScanKey{0xE05B}},
                      KeyCase{"IntlYen", "\xC2\xA5", ScanKey{0x7D}},
                      KeyCase{"AudioVolumeUp", "AudioVolumeUp", NamedKey{MediaKey::VolumeUp}},
                      KeyCase{"MediaPlayPause", "", NamedKey{MediaKey::PlayPause}},
                      KeyCase{"", "\xC3\xA9", CharKey{U'\u00E9'}}, KeyCase{"Pause", "\xF0\x9F\x98\x80", CharKey{U'\U0001F600'}},
                      KeyCase{"", "Dead", std::monostate{}}, KeyCase{"Unknown", "\x7F", std::monostate{}},
                      KeyCase{"Unknown", "\xC2\x85", std::monostate{}}, KeyCase{"Unknown", "", std::monostate{}}));

}  // namespace
}  // namespace quillmarsh::host::input
