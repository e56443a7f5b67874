// quillmarsh-host run on a private Xvfb whose server ends under it with a viewer attached (a user
// logging out) and starts again on the same display (logging in): the host lives on, the session
// reports its capture gone and back, the viewer's keys reach the new server, and the agent serves a
// new viewer the new server's picture.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "quillmarsh/records/control.hpp"
#include "quillmarsh/test_support/x_host_session_test.hpp"
#include "quillmarsh/test_support/x_input_recorder.hpp"

namespace quillmarsh {
namespace {

using namespace std::chrono_literals;
namespace ctl = records::control;
namespace pc = rtc::peer_connection;

// The process runs (a zombie does not).
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pid_text, name, state;
    return stat >> pid_text >> name >> state && state != "Z";
}

class HostDisplayLoss : public test_support::XHostSessionTest {
protected:
    // The viewer's next `capture-status` with `ready` equal to `ready`, other control messages passed over.
    bool capture_status_arrives(bool ready) {
        return next_control<ctl::CaptureStatus>([&](const ctl::CaptureStatus& status) { return status.ready == ready; })
            .has_value();
    }

    // Video packets reach the viewer's track, a whole picture (its marker) among them.
    bool pictures_arrive() {
        bool whole = false;
        return test_support::eventually(
            [&] {
                for (const auto& added : viewer->remote_tracks()) {
                    if (added.track->kind() != pc::MediaKind::Video) continue;
                    while (auto event = added.track->try_read()) whole = whole || event->packet.header.marker;
                }
                return whole;
            },
            40s);
    }

    // The host alone is on its signalling channel.
    bool host_alone_online() const {
        return test_support::eventually([&] { return host_on_channel(); }, 40s);
    }
};

TEST_F(HostDisplayLoss, TheSessionLosesItsCaptureWithTheServerAndANewViewerGetsTheNextServersPicture) {
    environment["QUILLMARSH_SYNTHETIC"] = std::nullopt;  // the X display's own picture
    start_host(QUILLMARSH_HOST_PROGRAM);
    if (HasFatalFailure()) return;
    connect_viewer("display-loss-before");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(capture_status_arrives(true)) << host_log();
    ASSERT_TRUE(pictures_arrive()) << host_log();

    xvfb->stop();
    ASSERT_TRUE(capture_status_arrives(false)) << "the viewer was not told the capture went\n" << host_log();
    ASSERT_TRUE(test_support::eventually([&] { return host_log().find("capture failed: ") != std::string::npos; }, 40s))
        << host_log();
    ASSERT_TRUE(running(host->pid())) << "the host ended with its X server\n" << host_log();

    ASSERT_TRUE(xvfb->start_again());
    auto recorder = test_support::XInputRecorder::open(xvfb->display());
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(capture_status_arrives(true)) << "no capture of the next server\n" << host_log();
    auto input = viewer->channel("input");
    ASSERT_TRUE(input);
    const std::vector<std::string> edges{R"({"t":"kd","code":"KeyW","key":"w"})", R"({"t":"ku","code":"KeyW","key":"w"})"};
    for (std::size_t epoch = 0; epoch < edges.size(); ++epoch) {
        ASSERT_TRUE(input->send_text(
            fmt::format(R"({{"t":"input-edge","epoch":{},"motion":null,"event":{}}})", epoch, edges[epoch])));
    }
    auto key = recorder->next(test_support::XRecordedEvent::Kind::Key);
    ASSERT_TRUE(key) << "no key reached the next server\n" << host_log();
    EXPECT_EQ(key->text, "w");

    ASSERT_TRUE(viewer->send(viewer->bye()));
    ASSERT_TRUE(test_support::eventually([&] { return host_log().find("viewer left") != std::string::npos; }, 40s))
        << host_log();
    viewer.reset();
    EXPECT_TRUE(host_alone_online()) << host_log();
    connect_viewer("display-loss-after");
    if (HasFatalFailure()) return;
    EXPECT_TRUE(capture_status_arrives(true)) << host_log();
    EXPECT_TRUE(pictures_arrive()) << "no picture of the next server for a new viewer\n" << host_log();
    EXPECT_TRUE(running(host->pid()));
    EXPECT_EQ(host_sanitizer_reports(), "");
}

}  // namespace
}  // namespace quillmarsh
