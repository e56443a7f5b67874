// What each session request puts on the input worker's queue.

#include <gtest/gtest.h>

#include "input/input_service.hpp"

namespace quillmarsh::host::input {
namespace {

struct RequestCase {
    const char* name;
    std::function<void(InputService&)> call;
    std::size_t kind;  // index in ports::InputRequest
    std::uint64_t epoch;
};

class InputRequestsTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(InputRequestsTest, QueuesOneTaggedRequest) {
    const RequestCase& c = GetParam();
    auto [tx, rx] = runtime::bounded<ports::InputRequest>(4);
    auto [notices, unused] = runtime::broadcast<ports::ClipboardNotice>(1);
    InputService service(tx, std::make_shared<std::atomic<std::uint64_t>>(7), notices);
    c.call(service);
    auto request = rx.try_recv();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->index(), c.kind);
    const std::uint64_t epoch = std::visit(
        [](const auto& r) -> std::uint64_t {
            if constexpr (requires { r.epoch; }) {
                return r.epoch;
            } else {
                return 0;
            }
        },
        *request);
    EXPECT_EQ(epoch, c.epoch);
    EXPECT_FALSE(rx.try_recv());
    EXPECT_EQ(service.epoch(), c.epoch);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, InputRequestsTest,
    ::testing::Values(RequestCase{"Wake", [](InputService& s) { s.wake(); }, 4, 7},
                      RequestCase{"ReleaseAll", [](InputService& s) { s.release_all(); }, 5, 7},
                      RequestCase{"ReleaseHeld", [](InputService& s) { s.release_held(); }, 6, 7},
                      RequestCase{"MotionValue", [](InputService& s) { s.set_motion_value(0); }, 7, 7},
                      RequestCase{"EndOfInputReset", [](InputService& s) { s.end_of_input_reset(); }, 4, 8},
                      RequestCase{"RefreshDisplays", [](InputService& s) { s.refresh_displays(); }, 11, 7},
                      RequestCase{"SetTarget", [](InputService& s) { s.set_capture_target(CaptureMode::OneDisplay, 2); }, 12, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputRequests, CommandQueuesAReset) {
    auto [tx, rx] = runtime::bounded<ports::InputRequest>(1);
    auto [notices, unused] = runtime::broadcast<ports::ClipboardNotice>(1);
    InputService service(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
    service.command();
    service.command();  // the queue is full: dropped
    auto request = rx.try_recv();
    ASSERT_TRUE(request);
    ASSERT_TRUE(std::holds_alternative<ports::InputCommand>(*request));
    EXPECT_EQ(std::get<ports::InputCommand>(*request).word, "reset");
    EXPECT_FALSE(rx.try_recv());
}

TEST(InputRequests, AFullQueueDropsTheRequestWithoutWaiting) {
    auto [tx, rx] = runtime::bounded<ports::InputRequest>(1);
    auto [notices, unused] = runtime::broadcast<ports::ClipboardNotice>(1);
    InputService service(tx, std::make_shared<std::atomic<std::uint64_t>>(0), notices);
    service.release_held();
    service.release_all();
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<ports::InputReleaseHeld>(*first));
    EXPECT_FALSE(rx.try_recv());
}

}  // namespace
}  // namespace quillmarsh::host::input
