#pragma once

// The computer's outputs and the router, as fakes that record what the agent did to them.

#include <memory>
#include <string>
#include <vector>

#include "ports/audio.hpp"
#include "ports/port_mapping.hpp"
#include "ports/self_update.hpp"
#include "quillmarsh/runtime/time.hpp"

namespace quillmarsh::host::testing {

// One ordered record of what every fake saw, so tests can check the order of steps.
struct OutsideLog {
    std::vector<std::string> events;
};

class FakeOutputMute final : public ports::OutputMute {
public:
    explicit FakeOutputMute(std::shared_ptr<OutsideLog> log) : log_(std::move(log)) {}
    void start_watcher() override { log_->events.push_back("mute watcher"); }
    void restore_muted_outputs(std::uint64_t) override { log_->events.push_back("restore outputs"); }

private:
    std::shared_ptr<OutsideLog> log_;
};

class FakePortMapping final : public ports::PortMapping {
public:
    explicit FakePortMapping(std::shared_ptr<OutsideLog> log) : log_(std::move(log)) {}
    void start(std::string_view device_id) override { log_->events.push_back("map " + std::string(device_id)); }
    ports::ReachabilityStatus reachability() const override { return status; }
    runtime::awaitable<void> release() override {
        log_->events.push_back("release mapping");
        if (release_hangs) co_await runtime::sleep(std::chrono::hours(1));
        log_->events.push_back("mapping released");
    }
    ports::ReachabilityStatus status;
    bool release_hangs = false;

private:
    std::shared_ptr<OutsideLog> log_;
};

class FakeSelfUpdate final : public ports::SelfUpdate {
public:
    Result<std::string> autostart_enable() override {
        if (enable_error) return fail(*enable_error);
        autostart = true;
        return std::string("Autostart enabled");
    }
    bool autostart_status() override { return autostart; }
    json::Value update_status_summary(const std::filesystem::path&, bool, std::uint64_t) override { return summary; }

    bool autostart = false;
    std::optional<std::string> enable_error;
    json::Value summary;
};

}  // namespace quillmarsh::host::testing
