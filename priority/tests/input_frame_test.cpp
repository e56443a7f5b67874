#include "input_frame.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "quillmarsh/common/bytes.hpp"

namespace quillmarsh::priority {
namespace {

void put_u32(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

Bytes record(std::uint8_t kind, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    Bytes out{kind};
    for (auto v : {a, b, c, d}) put_u32(out, v);
    return out;
}

Bytes frame(std::vector<Bytes> records, int count = -1) {
    Bytes out{static_cast<std::uint8_t>(count < 0 ? records.size() : count)};
    for (const auto& r : records) out.insert(out.end(), r.begin(), r.end());
    return out;
}

Bytes key(std::uint32_t vk, std::uint32_t scan, std::uint32_t flags, std::uint32_t last = 0) {
    return record(0, vk, scan, flags, last);
}
Bytes mouse(std::int32_t dx, std::int32_t dy, std::uint32_t data, std::uint32_t flags) {
    return record(1, static_cast<std::uint32_t>(dx), static_cast<std::uint32_t>(dy), data, flags);
}

struct Case {
    const char* name;
    Bytes bytes;
    FrameReading expected;
};

TEST(ParseInputFrame, Table) {
    std::vector<Bytes> sixteen(16, key(0x41, 0x1E, 0));
    Bytes seventeen = frame(std::vector<Bytes>(17, key(0x41, 0x1E, 0)));
    Bytes two = frame({key(0x41, 0, 0)});
    Bytes second = frame({key(0x41, 0, 2)});
    two.insert(two.end(), second.begin(), second.end());
    Bytes split = frame({key(0x41, 0x1E, 0), mouse(-5, 7, 120, 0x801)});
    split.pop_back();

    const Case cases[] = {
        {"empty", {}, NeedMoreBytes{}},
        {"count 0", {0}, FrameFailure{"bad event count"}},
        {"count 17", seventeen, FrameFailure{"bad event count"}},
        {"count alone", {1}, NeedMoreBytes{}},
        {"split before the last byte", split, NeedMoreBytes{}},
        {"key", frame({key(0x41, 0x1E, 0x2)}), InputFrame{{KeyEvent{0x41, 0x1E, 0x2}}, 18}},
        {"mouse, negative move, every allowed flag", frame({mouse(-5, 7, 120, 0xF9FF)}),
         InputFrame{{MouseEvent{-5, 7, 120, 0xF9FF}}, 18}},
        {"sixteen records", frame(sixteen), InputFrame{std::vector<InputEvent>(16, KeyEvent{0x41, 0x1E, 0}), 273}},
        {"two frames in one buffer: the first", two, InputFrame{{KeyEvent{0x41, 0, 0}}, 18}},
        {"key last field 1", frame({key(0x41, 0, 0, 1)}), FrameFailure{"bad key event"}},
        {"key code above 0xFFFF", frame({key(0x10000, 0, 0)}), FrameFailure{"bad key event"}},
        {"scan code above 0xFFFF", frame({key(0x41, 0x10000, 0)}), FrameFailure{"bad key event"}},
        {"key flags 16", frame({key(0x41, 0, 16)}), FrameFailure{"event flags not allowed"}},
        {"mouse 0x200", frame({mouse(0, 0, 0, 0x200)}), FrameFailure{"event flags not allowed"}},
        {"mouse 0x400", frame({mouse(0, 0, 0, 0x400)}), FrameFailure{"event flags not allowed"}},
        {"mouse bit above 0xFFFF", frame({mouse(0, 0, 0, 0x10001)}), FrameFailure{"event flags not allowed"}},
        {"kind 2", frame({record(2, 0, 0, 0, 0)}), FrameFailure{"bad event kind"}},
        {"bad second record", frame({key(0x41, 0, 0), record(2, 0, 0, 0, 0)}), FrameFailure{"bad event kind"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_input_frame(c.bytes), c.expected) << c.name;
    }
}

TEST(ParseInputFrame, EventsBecomeSendInputRecordsInOrder) {
    auto inputs = to_send_input({KeyEvent{0x41, 0x1E, 0x2}, MouseEvent{-5, 7, 120, 0x801}});
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].type, platform::kInputKeyboard);
    EXPECT_EQ(inputs[0].keyboard.virtual_key, 0x41);
    EXPECT_EQ(inputs[0].keyboard.scan, 0x1E);
    EXPECT_EQ(inputs[0].keyboard.flags, 0x2u);
    EXPECT_EQ(inputs[1].type, platform::kInputMouse);
    EXPECT_EQ(inputs[1].mouse.dx, -5);
    EXPECT_EQ(inputs[1].mouse.dy, 7);
    EXPECT_EQ(inputs[1].mouse.mouse_data, 120u);
    EXPECT_EQ(inputs[1].mouse.flags, 0x801u);
}

}  // namespace
}  // namespace quillmarsh::priority
