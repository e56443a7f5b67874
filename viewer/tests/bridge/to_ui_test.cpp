#include "bridge/to_ui.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quillmarsh::viewer::bridge {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

Init sample_init() {
    Init init;
    init.version = "0.1.87";
    init.device_name = "Studio";
    init.settings = json::Value(json::Object{{"muted", json::Value(true)}});
    init.renderer = "OpenGL · software decoder";
    return init;
}

home::HomeView sample_home() {
    home::HomeView view;
    view.site = "https://quillmarsh.app";
    view.loaded = true;
    view.account = home::Account{"a@b.c"};
    return view;
}

constexpr std::string_view kInitBody =
    R"({"type":"init","v":1,"platform":"windows","appEdition":"direct","version":"0.1.87","deviceName":"Studio",)"
    R"("hostPlatform":null,"capabilities":{"displays":true,"quality":true,"audio":true,"clipboard":true,"files":true,)"
    R"("systemKeys":true,"remoteCursor":true,"swapCtrlCmd":true,"relativeMouse":true,"matchWindow":true,"videoCodec":true,)"
    R"("dropFiles":true,"view":true,"appUpdate":true,"isTouch":false},"limits":{"maxFps":120,"maxHeight":2160},)"
    R"("settings":{"muted":true},"state":"idle","reason":null,"detail":null,"fullscreen":false,"screen":null,)"
    R"("renderer":"OpenGL · software decoder","relay":false)";
constexpr std::string_view kHomeRecord =
    R"({"site":"https://quillmarsh.app","loaded":true,"account":{"email":"a@b.c"},"computers":[],"signingIn":false,)"
    R"("opening":null,"error":null,"refused":null})";

TEST(ToUi, GoldenTextOfEveryKind) {
    UiStats stats;
    stats.fps = 60;
    stats.bitrate_kbps = 8000;
    stats.rtt_ms = 12.5;
    stats.unmeasured = {"processingMs"};
    stats.width = 1920;
    stats.height = 1080;
    stats.codec = "H264";
    stats.decoder = "software";
    stats.path = "direct";
    stats.packets_lost = 3;
    stats.target_bitrate_kbps = 9000;
    stats.fec_percent = 10;
    stats.local_candidate = CandidateInfo{"host", "10.0.0.2", 47821, "udp"};
    TransferState transfer;
    transfer.status = "Copied to this device.";
    transfer.report = 2;
    transfer.text = "hi";
    transfer.transfers = {{7, "a.txt", 10, 5, 1.5, "receive", "active", std::nullopt}};
    transfer.remote_files = {{"a.txt", 10, false}};
    StreamInfo stream;
    stream.max_bitrate_kbps = 50000;
    stream.layout_status = "Matching";
    stream.controllers = true;

    struct Row {
        ToUi message;
        std::string expected;
    } rows[] = {
        {sample_init(), std::string(kInitBody) + "}"},
        {to_ui::Runtime{{.keyboard = "active", .audio_error = "no device"}},
         R"({"type":"runtime","status":{"captureReady":true,"keyboard":"active","keyboardReason":null,"fullscreenAvailable":true,"fullscreenError":null,"audioError":"no device"}})"},
        {to_ui::Feedback{"capture", true}, R"({"type":"feedback","event":"capture","active":true})"},
        {to_ui::Touch{"down", 3, 10, 20.5, true}, R"({"type":"touch","kind":"down","id":3,"x":10.0,"y":20.5,"primary":true})"},
        {to_ui::View{{kNaN, 0, -2, true, 1280, 720}},
         R"({"type":"view","view":{"zoom":null,"x":0.0,"y":-2.0,"panView":true,"width":1280.0,"height":720.0}})"},
        {to_ui::State{ConnectionState::Reconnecting, std::nullopt, std::nullopt}, R"({"type":"state","state":"reconnecting","reason":null,"detail":null})"},
        {to_ui::State{ConnectionState::Failed, FailureReason::NatBlocked, "No network path"},
         R"({"type":"state","state":"failed","reason":"nat-blocked","detail":"No network path"})"},
        {to_ui::Stats{stats, 59, std::nullopt},
         R"({"type":"stats","stats":{"fps":60,"bitrateKbps":8000,"rttMs":12.5,"jitterMs":null,"jitterBufferMs":null,"decodeMs":null,)"
         R"("inputRttMs":null,"inputQueueMs":null,"inputInjectMs":null,"inputTimedOut":false,"unmeasured":["processingMs"],)"
         R"("width":1920,"height":1080,"codec":"H264","decoder":"software","path":"direct","packetsLost":3,"packetLossPct":null,)"
         R"("targetBitrateKbps":9000,"hostFrameMs":null,"hostCaptureQueueMs":null,"hostEncodeMs":null,"hostSendQueueMs":null,)"
         R"("encoder":"","fecPercent":10,"framesRepaired":null,"audioBufferMs":null,)"
         R"("localCandidate":{"type":"host","address":"10.0.0.2","port":47821,"protocol":"udp"},"remoteCandidate":null},)"
         R"("presentedFps":59,"pacingMs":null})"},
        {to_ui::Displays{{{0, "Main", 1920, 1080, -1920, 0, 1.25, true}}},
         R"({"type":"displays","list":[{"index":0,"name":"Main","width":1920,"height":1080,"x":-1920,"y":0,"scale":1.25,"primary":true}]})"},
        {to_ui::Stream{stream},
         R"({"type":"stream","stream":{"localCursor":false,"adaptiveResolution":false,"allDisplays":false,"maxBitrateKbps":50000,)"
         R"("matchScreenApplied":false,"displayResize":false,"layoutStatus":"Matching","controllers":true,"hostMute":null,"edition":null,"hostLocked":false}})"},
        {to_ui::Settings{json::Value(json::Object{{"fps", json::Value(60)}})}, R"({"type":"settings","settings":{"fps":60}})"},
        {to_ui::Window{true, records::ViewerDisplay{2560, 1440, 1, 144}},
         R"({"type":"window","fullscreen":true,"screen":{"width":2560,"height":1440,"scale":1,"refresh":144}})"},
        {to_ui::Audio{true}, R"({"type":"audio","available":true})"},
        {to_ui::Command{UiCommand::StreamPointerdown}, R"({"type":"command","action":"stream-pointerdown"})"},
        {to_ui::Command{UiCommand::ReleaseMouse}, R"({"type":"command","action":"releaseMouse"})"},
        {to_ui::Log{"info", "Connected", false}, R"({"type":"log","level":"info","message":"Connected"})"},
        {to_ui::Log{"error", "Failed: x", true}, R"({"type":"log","level":"error","message":"Failed: x","notice":true})"},
        {to_ui::Transfer{transfer},
         R"({"type":"transfer","transfer":{"available":false,"syncSupported":false,"busy":false,"fileActive":false,)"
         R"("status":"Copied to this device.","report":2,"clipboardRevision":0,"text":"hi","image":null,)"
         R"("transfers":[{"id":7,"name":"a.txt","size":10,"bytes":5,"speed":1.5,"direction":"receive","state":"active","error":null}],)"
         R"("remoteFiles":[{"name":"a.txt","size":10,"dir":false}],"reveal":false}})"},
        {to_ui::Gamepad{std::nullopt, "ready", std::nullopt, std::nullopt}, R"({"type":"gamepad","state":"ready"})"},
        {to_ui::Gamepad{1, "failed", 2, "no slot"}, R"({"type":"gamepad","slot":1,"state":"failed","player":2,"reason":"no slot"})"},
        {to_ui::Gamepads{2}, R"({"type":"gamepads","count":2})"},
        {to_ui::Codec{true}, R"({"type":"codec","h265Stalled":true})"},
        {to_ui::Home{sample_home()}, R"({"type":"home","home":)" + std::string(kHomeRecord) + "}"},
    };
    for (const Row& row : rows) EXPECT_EQ(serialize_to_ui(row.message), row.expected);
}

TEST(ToUi, InitWithHomeHasItLast) {
    Init init = sample_init();
    init.home = sample_home();
    EXPECT_EQ(serialize_to_ui(init), std::string(kInitBody) + R"(,"home":)" + std::string(kHomeRecord) + "}");
}

}  // namespace
}  // namespace quillmarsh::viewer::bridge
