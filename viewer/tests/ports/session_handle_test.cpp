#include "ports/session_handle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "quillmarsh/testing/eventually.hpp"
#include "win/window/window_fakes.hpp"

namespace quillmarsh::viewer::ports {
namespace {

using window::testing::RecordingSession;

SessionGrant grant_for(std::optional<grant::HostPlatform> platform) {
    SessionGrant g;
    g.name = "Study PC";
    g.device_id = "dev-1";
    g.platform = platform;
    return g;
}

TEST(SessionHandle, AStaleOrLateSessionIsStoppedAndNeverSeen) {
    SessionHandle handle(grant_for(grant::HostPlatform::Windows), {});
    const auto first = handle.begin_attempt({}, true);
    ASSERT_TRUE(first);
    const auto second = handle.begin_attempt({}, true);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->first, first->first + 1);
    auto stale = std::make_shared<RecordingSession>();
    handle.attach(stale, first->second, first->first);
    EXPECT_EQ(stale->calls(), (std::vector<std::string>{"close_exchange", "stop"}));
    EXPECT_FALSE(handle.snapshot());

    auto current = std::make_shared<RecordingSession>();
    handle.attach(current, second->second, second->first);
    EXPECT_EQ(handle.snapshot(), current);
    EXPECT_TRUE(current->calls().empty());

    // Disconnect ends it and makes any attempt in flight stale.
    handle.disconnect();
    EXPECT_EQ(current->calls(), (std::vector<std::string>{"close_exchange", "stop"}));
    auto in_flight = std::make_shared<RecordingSession>();
    handle.attach(in_flight, second->second, second->first);
    EXPECT_FALSE(handle.snapshot());

    // After the window's end nothing attaches and no attempt starts.
    const auto third = handle.begin_attempt({}, true);
    handle.shut_down();
    auto after_close = std::make_shared<RecordingSession>();
    handle.attach(after_close, third->second, third->first);
    EXPECT_EQ(after_close->calls(), (std::vector<std::string>{"close_exchange", "stop"}));
    EXPECT_FALSE(handle.begin_attempt({}, true));
}

// Ends as a real session does: it waits for its own thread, which asks the handle whether it is current.
class AskingSession final : public Session {
public:
    AskingSession(SessionHandle& handle, std::shared_ptr<std::atomic<bool>> asked, bool& answered_in_time)
        : handle_(handle), asked_(std::move(asked)), answered_in_time_(answered_in_time) {}
    ~AskingSession() override {
        std::thread([&handle = handle_, asked = asked_] {
            (void)handle.closing();
            *asked = true;
        }).detach();
        answered_in_time_ = quillmarsh::testing::eventually([&] { return asked_->load(); }, std::chrono::seconds(10));
    }
    void close_exchange() override {}
    void stop() override {}

private:
    SessionHandle& handle_;
    std::shared_ptr<std::atomic<bool>> asked_;
    bool& answered_in_time_;
};

TEST(SessionHandle, ASessionEndsWithoutTheHandlesLockHeld) {
    const std::function<void(SessionHandle&)> ends[] = {
        [](SessionHandle& handle) { handle.disconnect(); },
        [](SessionHandle& handle) { handle.shut_down(); },
        [](SessionHandle& handle) { (void)handle.begin_attempt({}, true); },
    };
    for (const auto& end : ends) {
        SessionHandle handle(grant_for(grant::HostPlatform::Windows), {});
        const auto attempt = handle.begin_attempt({}, true);
        ASSERT_TRUE(attempt);
        auto asked = std::make_shared<std::atomic<bool>>(false);
        bool answered_in_time = false;
        handle.attach(std::make_shared<AskingSession>(handle, asked, answered_in_time), attempt->second, attempt->first);
        end(handle);
        EXPECT_TRUE(answered_in_time) << "the session's thread waited for the handle's lock while the session ended";
        // The handle outlives its last question.
        EXPECT_TRUE(quillmarsh::testing::eventually([&] { return asked->load(); }));
    }
}

TEST(SessionHandle, DisconnectWithoutASessionStillRaisesTheGeneration) {
    SessionHandle handle(grant_for(std::nullopt), {});
    handle.set_connected(true);
    const auto before = handle.generation();
    handle.disconnect();
    EXPECT_EQ(handle.generation(), before + 1);
    EXPECT_FALSE(handle.connected());
}

TEST(SessionHandle, SettingsChangedWhileBuildingReachTheSessionAtAttach) {
    SessionHandle handle(grant_for(grant::HostPlatform::Windows), {});
    QualityRequest start;
    start.fps = 60;
    const auto attempt = handle.begin_attempt(start, true);
    QualityRequest later = start;
    later.fps = 120;
    handle.apply_settings(later);
    handle.set_force_h264(true);
    handle.set_host_mute(false);
    auto session = std::make_shared<RecordingSession>();
    handle.attach(session, attempt->second, attempt->first);
    EXPECT_EQ(session->calls(), (std::vector<std::string>{"quality fps 120", "codec h264 on", "host mute off"}));

    // Unchanged values are not sent again.
    const auto again = handle.begin_attempt(later, false);
    auto next = std::make_shared<RecordingSession>();
    handle.attach(next, again->second, again->first);
    EXPECT_TRUE(next->calls().empty());
}

TEST(SessionHandle, GamepadReportsToAMacHostAreDropped) {
    for (auto platform : {grant::HostPlatform::Macos, grant::HostPlatform::Windows}) {
        SessionHandle handle(grant_for(platform), {});
        const auto attempt = handle.begin_attempt({}, true);
        auto session = std::make_shared<RecordingSession>();
        handle.attach(session, attempt->second, attempt->first);
        handle.send({"gp", {}});
        handle.send({"kd", {}});
        const std::vector<std::string> expected =
            platform == grant::HostPlatform::Macos ? std::vector<std::string>{"input kd"}
                                                   : std::vector<std::string>{"input gp", "input kd"};
        EXPECT_EQ(session->calls(), expected);
    }
}

TEST(SessionHandle, TheSecondTargetAsksForANewGrant) {
    int asked = 0;
    SessionHandle handle(grant_for(grant::HostPlatform::Linux), [&](const SessionGrant& g) -> Result<SessionGrant> {
        ++asked;
        SessionGrant fresh = g;
        fresh.ticket = "fresh";
        return fresh;
    });
    EXPECT_EQ(handle.take_connect_target()->ticket, "");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(handle.take_connect_target()->ticket, "fresh");
    EXPECT_EQ(asked, 1);
    SessionHandle none(std::nullopt, {});
    EXPECT_EQ(none.take_connect_target().error().message(), "No computer to connect to");
    EXPECT_FALSE(none.begin_attempt({}, true));
}

}  // namespace
}  // namespace quillmarsh::viewer::ports
