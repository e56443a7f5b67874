#include "quillmarsh/records/control.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "outcome.hpp"

namespace quillmarsh::records {
namespace {

using testing::Case;
using testing::check_all;
using testing::outcome;

TEST(ControlMessage, Frame) {
    const Case cases[] = {
        {R"({"type":"video-keyframe"})", R"({"type":"video-keyframe"})"},
        {R"({"type":"video-keyframe","extra":[1,2]})", R"({"type":"video-keyframe"})"},
        {R"(["video-keyframe"])", R"({"type":"video-keyframe"})"},
        {R"(["video-keyframe",1])", "error: invalid length 1, expected 0 elements in sequence"},
        {R"({"sentAt":81234.5,"type":"ping"})", R"({"type":"ping","sentAt":81234.5})"},
        {R"({"sentAt":5,"type":"ping"})", R"({"type":"ping","sentAt":5.0})"},
        {R"({"type":"ping"})", "error: missing field `sentAt`"},
        {R"({"type":"ping","sentAt":"1"})", "error: invalid type: string \"1\", expected f64"},
        {R"({"type":"Ping","sentAt":1})",
         "error: unknown variant `Ping`, expected one of `capture-status`, `stream-config`, `display-layout`, "
         "`display-layout-result`, `input-ack`, `host-video`, `video-transport`, `video-keyframe`, `video-codec`, "
         "`video-feedback`, `host-mute`, `viewer-away`, `host-locked`, `viewer-stats`, `pointer`, `pointer-follow`, "
         "`gamepad`, `cursor`, `quality`, `monitor`, `monitors`, `clipboard`, `screen`, `ping`, `pong`"},
        {R"({"type":7})", "error: invalid type: integer `7`, expected variant identifier"},
        {R"({"type":"ping","type":"ping","sentAt":1})", "error: duplicate field `type`"},
        {R"({"type":"ping","sentAt":1} {"type":"ping","sentAt":2})", "error: trailing characters at line 1 column 28"},
        {"{\"type\":\"ping\",\"sentAt\":1}\r\n \t", R"({"type":"ping","sentAt":1.0})"},
        {"", "error: EOF while parsing a value at line 1 column 1"},
        {"  ", "error: EOF while parsing a value at line 1 column 3"},
        {R"("ping")", "error: invalid type: string \"ping\", expected internally tagged enum ControlMessage"},
        {R"(["ping",12.5])", R"({"type":"ping","sentAt":12.5})"},
        {R"(["ping"])", "error: invalid length 0, expected struct variant ControlMessage::Ping with 1 element"},
        {R"(["ping",1,2])", "error: invalid length 2, expected 1 element in sequence"},
        {R"([])", "error: missing field `type`"},
        {R"(["pong",1,2])", "error: invalid length 2, expected 1 element in sequence"},
        {R"(["pong"])", "error: invalid length 0, expected struct variant ControlMessage::Pong with 1 element"},
    };
    check_all<ControlMessage>(cases);
}

TEST(ControlMessage, HostKinds) {
    const Case cases[] = {
        {R"({"type":"stream-config","maxBitrateKbps":8000,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true})",
         R"({"type":"stream-config","maxBitrateKbps":8000,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,)"
         R"("motionTransport":0,"adaptiveResolution":false,"displayResize":false,"videoTransport":0,"allDisplays":false})"},
        {R"({"type":"stream-config","maxBitrateKbps":8000,"adaptiveBitrate":true,"localCursor":false})", "error: missing field `inputTelemetry`"},
        {R"({"type":"stream-config","MaxBitrateKbps":1})", "error: missing field `maxBitrateKbps`"},
        {R"({"type":"stream-config","maxBitrateKbps":1,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,"controllers":null,"hostMute":null})",
         R"({"type":"stream-config","maxBitrateKbps":1,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,)"
         R"("motionTransport":0,"adaptiveResolution":false,"displayResize":false,"videoTransport":0,"allDisplays":false})"},
        {R"({"type":"stream-config","maxBitrateKbps":1,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,"motionTransport":null})",
         "error: invalid type: null, expected u8"},
        {R"({"type":"stream-config","maxBitrateKbps":1,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,"motionTransport":256})",
         "error: invalid value: integer `256`, expected u8"},
        {R"({"type":"stream-config","maxBitrateKbps":1,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,"allDisplays":null})",
         "error: invalid type: null, expected a boolean"},
        {R"({"type":"stream-config","maxBitrateKbps":5e3})", "error: invalid type: floating point `5000.0`, expected u32"},
        {R"({"type":"stream-config","hostMute":null,"hostMute":true})", "error: duplicate field `hostMute`"},
        {R"({"type":"stream-config","maxBitrateKbps":1,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,"edition":5})",
         "error: invalid type: integer `5`, expected a string"},
        {R"(["stream-config",5000,true,false,true])",
         R"({"type":"stream-config","maxBitrateKbps":5000,"adaptiveBitrate":true,"localCursor":false,"inputTelemetry":true,)"
         R"("motionTransport":0,"adaptiveResolution":false,"displayResize":false,"videoTransport":0,"allDisplays":false})"},
        {R"(["stream-config",5000,true])", "error: invalid length 2, expected struct variant ControlMessage::StreamConfig with 12 elements"},
        {R"({"type":"display-layout-result","requestId":7})", R"({"type":"display-layout-result","requestId":7,"width":null,"height":null,"error":null})"},
        {R"(["display-layout-result",7])", "error: invalid length 1, expected struct variant ControlMessage::DisplayLayoutResult with 4 elements"},
        {R"(["display-layout-result",7,null,null,null])", R"({"type":"display-layout-result","requestId":7,"width":null,"height":null,"error":null})"},
        {R"({"type":"display-layout-result","requestId":4294967296})", "error: invalid value: integer `4294967296`, expected u32"},
        {R"({"type":"host-video","frameAgeMs":12})",
         R"({"type":"host-video","frameAgeMs":12.0,"captureQueueMs":null,"encodeMs":null,"sendQueueMs":null,"encoder":null})"},
        {R"({"type":"host-video"})", "error: missing field `frameAgeMs`"},
        {R"({"type":"host-video","frameAgeMs":1,"fecPercent":300})", "error: invalid value: integer `300`, expected u8"},
        {R"({"type":"host-video","frameAgeMs":1,"fecPercent":12.5})", "error: invalid type: floating point `12.5`, expected u8"},
        {R"(["host-video",1])", R"({"type":"host-video","frameAgeMs":1.0,"captureQueueMs":null,"encodeMs":null,"sendQueueMs":null,"encoder":null})"},
        {R"({"type":"gamepad","state":"unavailable","reason":"r"})", R"({"type":"gamepad","state":"unavailable","reason":"r"})"},
        {R"({"type":"gamepad","slot":1})", "error: missing field `state`"},
        {R"({"type":"gamepad","slot":256,"state":"ready"})", "error: invalid value: integer `256`, expected u8"},
        {R"(["gamepad"])", "error: invalid length 1, expected struct variant ControlMessage::Gamepad with 4 elements"},
        {R"(["gamepad",0,"ready"])", R"({"type":"gamepad","slot":0,"state":"ready"})"},
        {R"({"type":"cursor","visible":true})", R"({"type":"cursor","visible":true,"hotX":0.0,"hotY":0.0,"width":0.0,"height":0.0})"},
        {R"({"type":"cursor","visible":true,"png":null})", R"({"type":"cursor","visible":true,"hotX":0.0,"hotY":0.0,"width":0.0,"height":0.0})"},
        {R"({"type":"monitors","list":[]})", R"({"type":"monitors","list":[]})"},
        {R"({"type":"monitors","list":{}})", "error: invalid type: map, expected a sequence"},
        {R"({"type":"monitors","list":[{"index":0,"name":"a","width":1,"height":2,"x":1.5}]})", "error: invalid type: floating point `1.5`, expected i32"},
        {R"({"type":"monitors","list":[{"index":0,"width":1,"height":2}]})", "error: missing field `name`"},
        {R"({"type":"monitors","list":[{"index":0,"name":"a","width":1,"height":2,"scale":null}]})", "error: invalid type: null, expected f64"},
        {R"({"type":"monitors","list":[5]})", "error: invalid type: integer `5`, expected struct MonitorInfo"},
        {R"({"type":"monitors","list":[[0,"a",1]]})", "error: invalid length 3, expected struct MonitorInfo with 8 elements"},
        {R"({"type":"monitors","list":[[0,"a",1,2]]})",
         R"({"type":"monitors","list":[{"index":0,"name":"a","width":1,"height":2,"x":0,"y":0,"scale":1,"primary":false}]})"},
        {R"({"type":"monitors","list":[{"index":1,"name":"b","width":1920,"height":1080,"x":-1920,"y":-200,"scale":1.5,"primary":true}]})",
         R"({"type":"monitors","list":[{"index":1,"name":"b","width":1920,"height":1080,"x":-1920,"y":-200,"scale":1.5,"primary":true}]})"},
        {R"({"type":"screen","width":1})", "error: missing field `height`"},
        {R"({"type":"screen","width":1,"height":2,"depth":3})", R"({"type":"screen","width":1,"height":2})"},
    };
    check_all<ControlMessage>(cases);
}

TEST(ControlMessage, ViewerKinds) {
    const Case cases[] = {
        {R"({"type":"display-layout","requestId":7,"mode":"match","width":1280,"height":800})",
         R"({"type":"display-layout","requestId":7,"mode":"match","width":1280,"height":800})"},
        {R"({"type":"display-layout","requestId":8,"mode":"restore"})", R"({"type":"display-layout","requestId":8,"mode":"restore","width":0,"height":0})"},
        {R"({"type":"display-layout","requestId":8,"mode":"Match"})", "error: unknown variant `Match`, expected `match` or `restore`"},
        {R"({"type":"display-layout","requestId":8,"mode":"matched"})", "error: unknown variant `matched`, expected `match` or `restore`"},
        {R"({"type":"display-layout","requestId":8,"mode":0})", "error: invalid type: integer `0`, expected string or map"},
        {R"({"type":"display-layout","requestId":8,"mode":null})", "error: invalid type: null, expected string or map"},
        {R"({"type":"display-layout","requestId":8,"mode":{"match":null}})", R"({"type":"display-layout","requestId":8,"mode":"match","width":0,"height":0})"},
        {R"({"type":"display-layout","mode":"match","width":1280,"height":800})", "error: missing field `requestId`"},
        {R"({"type":"display-layout","requestId":7.0,"mode":"match"})", "error: invalid type: floating point `7.0`, expected u32"},
        {R"({"type":"display-layout","requestId":-1,"mode":"match"})", "error: invalid value: integer `-1`, expected u32"},
        {R"(["display-layout",7,"restore"])", R"({"type":"display-layout","requestId":7,"mode":"restore","width":0,"height":0})"},
        {R"({"type":"quality","maxFps":60,"maxBitrateKbps":8000})", R"({"type":"quality","maxHeight":null,"maxFps":60,"maxBitrateKbps":8000})"},
        {R"({"type":"quality","maxHeight":null,"maxBitrateKbps":8000})", "error: missing field `maxFps`"},
        {R"(["quality",null,30])", "error: invalid length 2, expected struct variant ControlMessage::Quality with 4 elements"},
        {R"(["quality"])", "error: invalid length 1, expected struct variant ControlMessage::Quality with 4 elements"},
        {R"(["quality",null,30,100])", R"({"type":"quality","maxHeight":null,"maxFps":30,"maxBitrateKbps":100})"},
        {R"({"type":"monitor","index":1})", R"({"type":"monitor","index":1})"},
        {R"({"type":"monitor","index":0,"all":true})", R"({"type":"monitor","index":0,"all":true})"},
        {R"({"type":"viewer-stats"})",
         R"({"type":"viewer-stats","seconds":0.0,"fps":0.0,"framesDropped":0,"freezes":0,"freezeMs":0,"lossPct":0.0,)"
         R"("jitterBufferMs":null,"rttMs":null,"audioConcealedPct":null,"decoder":""})"},
        {R"(["viewer-stats",2,30])",
         R"({"type":"viewer-stats","seconds":2.0,"fps":30.0,"framesDropped":0,"freezes":0,"freezeMs":0,"lossPct":0.0,)"
         R"("jitterBufferMs":null,"rttMs":null,"audioConcealedPct":null,"decoder":""})"},
        {R"(["viewer-stats",0,0,0,0,0,0,null,null,null,"",1])", "error: invalid length 11, expected 10 elements in sequence"},
        {R"({"type":"viewer-stats","seconds":null})", "error: invalid type: null, expected f64"},
        {R"({"type":"viewer-stats","decoder":null})", "error: invalid type: null, expected a string"},
        {R"({"type":"video-feedback","shardLoss":0.05})", R"({"type":"video-feedback","shardLoss":0.05,"framesLost":0})"},
        {R"(["video-feedback",0.05])", R"({"type":"video-feedback","shardLoss":0.05,"framesLost":0})"},
        {R"({"type":"video-keyframe","extra":1})", R"({"type":"video-keyframe"})"},
        {R"({"type":"pointer-follow"})", "error: missing field `on`"},
        {R"({"type":"host-mute","on":1})", "error: invalid type: integer `1`, expected a boolean"},
        {R"({"type":"video-transport"})", "error: missing field `transport`"},
        {R"({"type":"video-codec","codec":"anything"})", R"({"type":"video-codec","codec":"anything"})"},
        {R"(["clipboard","a","b"])", "error: invalid length 2, expected 1 element in sequence"},
        {R"({"type":"capture-status"})", "error: missing field `ready`"},
        {R"({"type":"capture-status","ready":true,"ready":true})", "error: duplicate field `ready`"},
        {R"({"type":"capture-status","ready":true,"Ready":5})", R"({"type":"capture-status","ready":true})"},
        {R"(["capture-status",true,1])", "error: invalid length 2, expected 1 element in sequence"},
        {R"(["capture-status"])", "error: invalid length 0, expected struct variant ControlMessage::CaptureStatus with 1 element"},
    };
    check_all<ControlMessage>(cases);
}

TEST(ControlMessage, WritingByTheHost) {
    using namespace control;
    EXPECT_EQ(serialize_control_message(StreamConfig{20000, true, true, true, 1, true, true, 1, true, false, true, std::nullopt}),
              R"({"type":"stream-config","maxBitrateKbps":20000,"adaptiveBitrate":true,"localCursor":true,"inputTelemetry":true,)"
              R"("motionTransport":1,"adaptiveResolution":true,"displayResize":true,"videoTransport":1,"allDisplays":true,)"
              R"("controllers":false,"hostMute":true})");
    EXPECT_EQ(serialize_control_message(StreamConfig{.edition = "microsoft-store"}).substr(0, 30), R"({"type":"stream-config","maxBi)");
    EXPECT_TRUE(serialize_control_message(StreamConfig{.edition = "microsoft-store"}).ends_with(R"(,"edition":"microsoft-store"})"));
    EXPECT_EQ(serialize_control_message(DisplayLayoutResult{3, std::nullopt, std::nullopt, "mode change failed"}),
              R"({"type":"display-layout-result","requestId":3,"width":null,"height":null,"error":"mode change failed"})");
    EXPECT_EQ(serialize_control_message(HostVideo{.frame_age_ms = 3, .capture_queue_ms = 1, .encode_ms = 2, .send_queue_ms = 0.5,
                                                  .encoder = "OpenH264 (software)", .transport = "rtp"}),
              R"({"type":"host-video","frameAgeMs":3.0,"captureQueueMs":1.0,"encodeMs":2.0,"sendQueueMs":0.5,)"
              R"j("encoder":"OpenH264 (software)","transport":"rtp"})j");
    EXPECT_EQ(serialize_control_message(Pointer{1.0, 1.0}), R"({"type":"pointer","x":1.0,"y":1.0})");
    EXPECT_EQ(serialize_control_message(Monitors{}), R"({"type":"monitors","list":[]})");
    EXPECT_EQ(serialize_control_message(Monitors{{MonitorInfo{0, "a", 1, 2, 0, 0, 1.0, true}}}),
              R"({"type":"monitors","list":[{"index":0,"name":"a","width":1,"height":2,"x":0,"y":0,"scale":1,"primary":true}]})");
    EXPECT_EQ(serialize_control_message(Cursor{true, std::nullopt, 4.0, 32.0 / 1.5 / 8, 32.0 / 1.5, 32.0 / 1.5}),
              R"({"type":"cursor","visible":true,"hotX":4.0,"hotY":2.6666666666666665,"width":21.333333333333332,"height":21.333333333333332})");
    EXPECT_EQ(serialize_control_message(Gamepad{0, "ready", 1, std::nullopt}), R"({"type":"gamepad","slot":0,"state":"ready","player":1})");
    EXPECT_EQ(serialize_control_message(Pong{NAN}), R"({"type":"pong","sentAt":null})");
}

TEST(ControlMessage, EveryKindRoundTrips) {
    using namespace control;
    const ControlMessage messages[] = {
        CaptureStatus{true},
        StreamConfig{20000, true, false, true, 1, true, false, 1, true, true, std::nullopt, "microsoft-store"},
        DisplayLayout{7, LayoutMode::Restore, 0, 0},
        DisplayLayoutResult{7, 1280, 800, std::nullopt},
        InputAck{81234.5, 0.25, 1e-7},
        HostVideo{12, 1, 2, 3, "NVIDIA NVENC (GPU pipeline)", "datachannel", 20, 6000, 1.5},
        VideoTransport{"datachannel"},
        VideoKeyframe{},
        VideoCodec{"h264"},
        VideoFeedback{0.05, 3},
        HostMute{true},
        ViewerAway{true},
        HostLocked{false},
        ViewerStats{2, 59.94, 1, 2, 300, 0.5, std::nullopt, 21.5, std::nullopt, "d3d11"},
        Pointer{0.125, 1},
        PointerFollow{true},
        Gamepad{std::nullopt, "unavailable", std::nullopt, "no driver"},
        Cursor{true, "iVBORw0KGgo=", 4, 2.6666666666666665, 21.333333333333332, 21.333333333333332},
        Quality{720, 30, 4000, "slow path"},
        Monitor{2, true},
        Monitors{{MonitorInfo{0, "\\\\.\\DISPLAY1", 2560, 1440, -2560, -200, 1.25, false}}},
        Clipboard{"line\n\ttab \"q\" \u00e9"},
        Screen{1920, 1080},
        Ping{12.5},
        Pong{-0.0},
    };
    for (const auto& message : messages) {
        std::string text = serialize_control_message(message);
        EXPECT_TRUE(text.starts_with(R"({"type":")")) << text;
        for (auto options : {json::kHost, json::kViewer}) {
            auto back = deserialize_control_message(text, options);
            ASSERT_TRUE(back) << text << ": " << back.error().chain_text();
            EXPECT_EQ(*back, message) << text;
        }
    }
}

}  // namespace
}  // namespace quillmarsh::records
