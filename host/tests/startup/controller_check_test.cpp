#include "startup/controller_check.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "gamepad/pad_report.hpp"
#include "gamepad/virtual_bus.hpp"

namespace quillmarsh::host::controller_check {
namespace {

using namespace std::chrono_literals;
namespace command = gamepad::command;

// The check against the simulated bus, with every command it sent and every wait it made.
struct CheckRun {
    Result<void> result;
    std::vector<gamepad::PadCommand> commands;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<std::string> error_lines;
    std::size_t plug_ins = 0, plugged_at_end = 0;  // on the simulated bus

    std::vector<gamepad::PadReport> reports() const {
        std::vector<gamepad::PadReport> out;
        for (const auto& c : commands) {
            if (const auto* r = std::get_if<command::Report>(&c)) out.push_back(r->report);
        }
        return out;
    }
    std::chrono::milliseconds waited() const { return std::accumulate(waits.begin(), waits.end(), 0ms); }
};

// The check against the simulated bus in virtual time, its commands applied by the thread's state at once.
CheckRun check(std::string_view kind, bool bus_present) {
    namespace bus = platform::simulated_controller_bus;
    gamepad::testing::VirtualBus v(bus_present ? bus::Presence::Present : bus::Presence::Absent);
    CheckRun run;
    ControllerCheckPorts ports{
        .bus =
            [&](gamepad::AttachCallback on_event) {
                v.forward = std::move(on_event);
                return [&](gamepad::PadCommand c) {
                    run.commands.push_back(c);
                    v.apply(c);
                    v.run_until(v.now);
                };
            },
        .sleep =
            [&](std::chrono::milliseconds wait) {
                run.waits.push_back(wait);
                v.run_for(wait);
            },
        .error_line = [&](std::string_view line) { run.error_lines.emplace_back(line); }};
    run.result = run_controller_check(kind, ports);
    run.plug_ins = v.count(bus::Record::Kind::PlugIn);
    run.plugged_at_end = bus::plugged();
    return run;
}

gamepad::PadReport only_button(std::size_t button) {
    std::array<float, 17> buttons{};
    buttons[button] = 1.0f;
    return gamepad::pad_report(buttons, std::array<float, 4>{});
}

struct KindCase {
    std::string_view kind;
    bool playstation;
    std::size_t reports;
    std::chrono::milliseconds waited;
};

void PrintTo(const KindCase& c, std::ostream* out) { *out << c.kind; }

class ControllerCheckKinds : public ::testing::TestWithParam<KindCase> {};

TEST_P(ControllerCheckKinds, WorksThroughTheButtonsAndSticksOnAPluggedController) {
    const auto& c = GetParam();
    const auto run = check(c.kind, true);
    ASSERT_TRUE(run.result) << run.result.error().chain_text();
    EXPECT_TRUE(run.error_lines.empty());
    EXPECT_EQ(run.plug_ins, 1u);
    EXPECT_EQ(run.plugged_at_end, 0u);
    ASSERT_FALSE(run.commands.empty());
    EXPECT_EQ(std::holds_alternative<command::Kind>(run.commands.front()), c.playstation);
    EXPECT_TRUE(std::holds_alternative<command::End>(run.commands.back()));
    const auto reports = run.reports();
    ASSERT_EQ(reports.size(), c.reports);
    EXPECT_EQ(reports.front(), only_button(0));
    const bool back_pressed = std::find(reports.begin(), reports.end(), only_button(8)) != reports.end();
    EXPECT_EQ(back_pressed, !c.playstation);
    EXPECT_EQ(reports.back(), gamepad::pad_report(std::array<float, 17>{}, std::array<float, 4>{0, 0, 0, -1}));
    EXPECT_EQ(run.waits.front(), kHoldWait);
    EXPECT_EQ(run.waits.back(), kEndWait);
    EXPECT_EQ(run.waited(), c.waited);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ControllerCheckKinds,
                         ::testing::Values(KindCase{"xbox", false, 20, 8250ms}, KindCase{"ps", true, 19, 8000ms},
                                           KindCase{"PS", false, 20, 8250ms}),
                         [](const auto& info) { return std::string(info.param.kind); });

TEST(ControllerCheck, WithoutTheBusRunsTheWholeSequenceAndFails) {
    const auto run = check("xbox", false);
    ASSERT_FALSE(run.result);
    EXPECT_EQ(run.result.error().chain_text(), "no controller: Xbox 360 via ViGEmBus");
    EXPECT_EQ(run.error_lines,
              std::vector<std::string>{"Unavailable { reason: \"the ViGEmBus controller driver is not installed (bus not found); "
                                       "run the Quillmarsh installer with Controller support\" }"});
    EXPECT_EQ(run.reports().size(), 20u);
    EXPECT_EQ(run.waited(), 8250ms);
}

}  // namespace
}  // namespace quillmarsh::host::controller_check
