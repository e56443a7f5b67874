#include <gtest/gtest.h>

#include "quillmarsh/json/write.hpp"
#include "quillmarsh/common/unix_time.hpp"
#include "quillmarsh/testing/temp_dir.hpp"
#include "startup/runtime_status.hpp"
#include "startup/status_command.hpp"
#include "support/agent_harness.hpp"
#include "support/fake_outside.hpp"

namespace quillmarsh::host::status_command {
namespace {

class TwoDisplays final : public ports::Displays {
public:
    Result<std::vector<ports::MonitorInfo>> list_displays() override {
        if (error) return fail(*error);
        return std::vector<ports::MonitorInfo>{{0, "Main", 2560, 1440, 0, 0, 1.0, true},
                                               {1, "Side", 1920, 1080, -1920, 0, 1.5, false}};
    }
    bool has_all_displays_bounds(const std::vector<ports::MonitorInfo>&) override { return true; }
    std::optional<std::string> error;
};

struct StatusFixture : ::testing::Test {
    quillmarsh::testing::TempDir dir;
    testing::FakeSelfUpdate update;
    TwoDisplays displays;
    config::Config config = testing::paired_config();

    StatusSources sources() {
        auto folder = dir.path();
        return StatusSources{
            .config_dir = [folder]() -> Result<std::filesystem::path> { return folder; },
            .config_file_path = [folder]() -> Result<std::filesystem::path> { return folder / "config.json"; },
            .log_file_path = [folder]() -> Result<std::filesystem::path> { return folder / "host.log"; },
            .runtime_status_path = [folder]() -> Result<std::filesystem::path> { return runtime_status::status_path_in(folder); },
            .link_state = [](const std::filesystem::path&, std::uint64_t) { return json::Value(); },
            .self_update = &update,
            .displays = &displays,
            .packaged = false,
            .now_ms = 1,
        };
    }
    void write_status(std::string device, std::uint32_t viewers, bool removed, std::uint64_t age_ms = 0) {
        runtime_status::RuntimeStatus status{.pid = 1, .device_id = std::move(device), .viewers = viewers, .removed = removed};
        ASSERT_TRUE(runtime_status::write_runtime_status_to(runtime_status::status_path_in(dir.path()), status,
                                                            unix_time_ms() - age_ms));
    }
    std::string json_line() {
        auto value = status_json(config, sources());
        EXPECT_TRUE(value.has_value());
        return value ? json::to_sorted_text(*value) : "";
    }
};

TEST_F(StatusFixture, JsonReportsTheViewersOfALiveAgentForThisDevice) {
    struct Case {
        const char* name;
        std::string device;
        bool removed;
        std::uint64_t age_ms;
        std::string viewers;
        std::string state;
    };
    const Case cases[] = {
        {"live", "dev-1", false, 0, "\"viewers\":1", "\"accountState\":\"linked\""},
        {"stale", "dev-1", false, 10000, "\"viewers\":0", "\"accountState\":\"linked\""},
        {"another device", "dev-2", false, 0, "\"viewers\":0", "\"accountState\":\"linked\""},
        {"removed", "dev-1", true, 0, "\"viewers\":0", "\"accountState\":\"removed\""},
    };
    for (const auto& c : cases) {
        write_status(c.device, 1, c.removed, c.age_ms);
        const std::string line = json_line();
        EXPECT_NE(line.find(c.viewers), std::string::npos) << c.name << ": " << line;
        EXPECT_NE(line.find(c.state), std::string::npos) << c.name << ": " << line;
    }
}

TEST_F(StatusFixture, JsonOfAnUnpairedComputer) {
    config.pairing.reset();
    write_status("dev-1", 1, false);
    const std::string line = json_line();
    const std::string folder = dir.path().string();
    EXPECT_EQ(line,
              "{\"accountEmail\":null,\"accountState\":\"not-linked\",\"apiBase\":\"https://127.0.0.1:1\",\"autostart\":false,"
              "\"configPath\":\"" + folder + "/config.json\",\"deviceId\":null,\"deviceName\":null,\"edition\":\"direct\","
              "\"encoderBackends\":[\"NVIDIA NVENC H.265 (GPU pipeline)\",\"NVIDIA NVENC (GPU pipeline)\",\"AMD AMF (GPU "
              "pipeline)\",\"Media Foundation (hardware)\",\"OpenH264 (software)\"],\"encoderPreference\":\"auto\",\"link\":null,"
              "\"linkConfirmationPending\":false,\"logPath\":\"" + folder + "/host.log\",\"matchDisplay\":true,"
              "\"maxBitrateKbps\":100000,\"maxFps\":240,\"paired\":false,\"runtimePath\":\"" + folder +
              "/runtime-status.json\",\"signalingConfigured\":false,\"update\":null,\"version\":\"0.1.87-windows\",\"viewers\":0}");
}

TEST_F(StatusFixture, TextLinesForAPairedComputer) {
    write_status("dev-1", 0, true);
    auto text = status_text(config, sources());
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("paired:   yes, as \"Desk\" (dev-1)\n"
                         "account:  this computer was removed from the account; link it again\n"
                         "signal:   configured\n"),
              std::string::npos)
        << *text;
    EXPECT_NE(text->find("monitor 0: Main (2560x1440 at 0,0, primary)\n"
                         "monitor 1: Side (1920x1080 at -1920,0, scale 1.5)\n"
                         "monitors: all displays can be streamed as one picture\n"),
              std::string::npos)
        << *text;
    displays.error = "no display configuration";
    config.pairing->realtime.reset();
    text = status_text(config, sources());
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(text->find("signal:   missing\n"), std::string::npos);
    EXPECT_TRUE(text->ends_with("monitors: unavailable (no display configuration)\n")) << *text;
}

}  // namespace
}  // namespace quillmarsh::host::status_command
