// The host's side of the browser test: answers the page's offer with our stack, sends OpenH264
// video and Opus audio, and echoes data-channel messages. Lines on stdin and stdout carry the
// signalling: "offer <base64>", "answer <base64>", "candidate <base64> <mid> <index>", "quit".
#include <wels/codec_api.h>
#include <opus.h>

#include <atomic>
#include <cmath>
#include <iostream>
#include <mutex>
#include <sstream>
#include <thread>

#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/common/crypto.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"

namespace pc = quillmarsh::rtc::peer_connection;
namespace rtp = quillmarsh::rtc::rtp;
using namespace std::chrono_literals;

namespace {

std::mutex output_mutex;

void say(const std::string& line) {
    std::lock_guard lock(output_mutex);
    std::cout << line << std::endl;
}

std::string b64(std::string_view text) { return quillmarsh::base64::encode(text); }
std::string unb64(std::string_view text) {
    auto bytes = quillmarsh::base64::decode(text);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::uint32_t random_u32() {
    auto b = quillmarsh::crypto::random_bytes(4);
    return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

struct Handler final : pc::EventHandler {
    std::atomic<bool> connected{false};
    void on_ice_candidate(const pc::IceCandidate& c) override {
        say(fmt::format("candidate {} {} {}", b64(c.candidate_line()), c.sdp_mid, c.sdp_mline_index));
    }
    void on_connection_state_change(pc::PeerConnectionState s) override {
        say(fmt::format("state {}", pc::to_string(s)));
        connected = s == pc::PeerConnectionState::Connected;
    }
    void on_data_channel(std::shared_ptr<pc::DataChannel> channel) override {
        auto* raw = channel.get();
        channel->on_message([raw](pc::DataChannelMessage m) {
            std::string text(m.data.begin(), m.data.end());
            if (text.starts_with("host:")) {
                say("echoed " + raw->label());
            } else {
                (void)raw->send_text(text);
            }
        });
        (void)channel->send_text("host:" + channel->label());
        std::lock_guard lock(mutex);
        channels.push_back(std::move(channel));
    }
    std::mutex mutex;
    std::vector<std::shared_ptr<pc::DataChannel>> channels;
};

// A moving gradient, encoded by OpenH264 as constrained baseline.
class VideoSource {
public:
    static constexpr int kWidth = 320, kHeight = 240;
    VideoSource() {
        WelsCreateSVCEncoder(&encoder_);
        SEncParamBase p{};
        p.iUsageType = CAMERA_VIDEO_REAL_TIME;
        p.fMaxFrameRate = 30;
        p.iPicWidth = kWidth;
        p.iPicHeight = kHeight;
        p.iTargetBitrate = 600'000;
        encoder_->Initialize(&p);
        planes_.resize(kWidth * kHeight * 3 / 2);
    }
    ~VideoSource() {
        encoder_->Uninitialize();
        WelsDestroySVCEncoder(encoder_);
    }
    std::vector<std::uint8_t> next(bool keyframe) {
        ++frame_;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) planes_[y * kWidth + x] = static_cast<std::uint8_t>(x + y + frame_ * 3);
        }
        std::fill(planes_.begin() + kWidth * kHeight, planes_.end(), 128);
        SSourcePicture picture{};
        picture.iPicWidth = kWidth;
        picture.iPicHeight = kHeight;
        picture.iColorFormat = videoFormatI420;
        picture.iStride[0] = kWidth;
        picture.iStride[1] = picture.iStride[2] = kWidth / 2;
        picture.pData[0] = planes_.data();
        picture.pData[1] = planes_.data() + kWidth * kHeight;
        picture.pData[2] = planes_.data() + kWidth * kHeight * 5 / 4;
        if (keyframe) encoder_->ForceIntraFrame(true);
        SFrameBSInfo info{};
        std::vector<std::uint8_t> out;
        if (encoder_->EncodeFrame(&picture, &info) != cmResultSuccess || info.eFrameType == videoFrameTypeSkip) return out;
        for (int l = 0; l < info.iLayerNum; ++l) {
            const auto& layer = info.sLayerInfo[l];
            int size = 0;
            for (int n = 0; n < layer.iNalCount; ++n) size += layer.pNalLengthInByte[n];
            out.insert(out.end(), layer.pBsBuf, layer.pBsBuf + size);
        }
        return out;
    }

private:
    ISVCEncoder* encoder_ = nullptr;
    std::vector<std::uint8_t> planes_;
    int frame_ = 0;
};

// A 440 Hz tone in 20 ms Opus packets.
class AudioSource {
public:
    AudioSource() {
        int error = 0;
        encoder_ = opus_encoder_create(48000, 2, OPUS_APPLICATION_AUDIO, &error);
    }
    ~AudioSource() { opus_encoder_destroy(encoder_); }
    std::vector<std::uint8_t> next() {
        std::int16_t pcm[960 * 2];
        for (int i = 0; i < 960; ++i, ++sample_) {
            auto v = static_cast<std::int16_t>(3000 * std::sin(2 * M_PI * 440 * sample_ / 48000.0));
            pcm[2 * i] = pcm[2 * i + 1] = v;
        }
        std::vector<std::uint8_t> out(1500);
        const int n = opus_encode(encoder_, pcm, 960, out.data(), static_cast<opus_int32>(out.size()));
        out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return out;
    }

private:
    OpusEncoder* encoder_ = nullptr;
    long sample_ = 0;
};

void send_media(const std::shared_ptr<pc::LocalTrack>& video, const std::shared_ptr<pc::LocalTrack>& audio,
                const Handler& handler, const std::atomic<bool>& stop) {
    VideoSource video_source;
    AudioSource audio_source;
    rtp::Packetizer video_packets({1148, 102, video->ssrcs()[0], 90000, static_cast<std::uint16_t>(random_u32()), random_u32()},
                                  std::make_unique<rtp::H264Payloader>());
    rtp::Packetizer audio_packets({1200, 111, audio->ssrcs()[0], 48000, static_cast<std::uint16_t>(random_u32()), random_u32()},
                                  std::make_unique<rtp::OpusPayloader>());
    auto next_video = std::chrono::steady_clock::now();
    auto next_audio = next_video;
    int frames = 0;
    while (!stop) {
        const auto now = std::chrono::steady_clock::now();
        if (handler.connected && now >= next_video) {
            next_video += 33ms;
            auto frame = video_source.next(frames++ % 30 == 0);
            if (auto packets = video_packets.packetize(frame, 3000)) {
                for (auto& p : *packets) (void)video->write_rtp(std::move(p));
            }
        }
        if (handler.connected && now >= next_audio) {
            next_audio += 20ms;
            if (auto packets = audio_packets.packetize(audio_source.next(), 960)) {
                for (auto& p : *packets) (void)audio->write_rtp(std::move(p));
            }
        }
        if (!handler.connected) next_video = next_audio = now;
        std::this_thread::sleep_for(2ms);
    }
}

}  // namespace

int main() {
    auto handler = std::make_shared<Handler>();
    pc::PeerConnectionParts parts;
    const pc::RtpCodecCapability h264{"video/H264", 90000, 0,
                                      "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};
    const pc::RtpCodecCapability opus{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1", {}};
    (void)parts.media.register_codec({h264, 102}, pc::MediaKind::Video);
    (void)parts.media.register_codec({opus, 111}, pc::MediaKind::Audio);
    (void)pc::register_default_interceptors(parts.media, parts.interceptors);
    parts.settings.bind_addresses = {"127.0.0.1:0"};
    parts.settings.mdns_mode = pc::MdnsMode::Disabled;
    parts.handler = handler;
    auto peer = pc::create_peer_connection(std::move(parts));
    if (!peer) {
        std::cerr << "could not create the peer connection: " << peer.error().chain_text() << "\n";
        return 1;
    }
    auto video = std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Video, "screen", "quillmarsh", "", h264, random_u32()});
    auto audio = std::make_shared<pc::LocalTrack>(pc::TrackInit{pc::MediaKind::Audio, "audio", "quillmarsh", "", opus, random_u32()});
    (void)(*peer)->add_track(video);
    (void)(*peer)->add_track(audio);

    std::atomic<bool> stop{false};
    std::thread media([&] { send_media(video, audio, *handler, stop); });
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind, payload;
        in >> kind >> payload;
        if (kind == "offer") {
            auto set = (*peer)->set_remote_description({pc::SdpType::Offer, unb64(payload)});
            auto answer = set ? (*peer)->create_answer() : quillmarsh::Result<pc::SessionDescriptionInit>(std::unexpected(set.error()));
            if (answer && (set = (*peer)->set_local_description(*answer))) {
                say("answer " + b64(answer->sdp));
            } else {
                say("error " + b64(answer ? set.error().chain_text() : answer.error().chain_text()));
            }
        } else if (kind == "candidate") {
            std::string mid;
            int index = 0;
            in >> mid >> index;
            auto added = (*peer)->add_ice_candidate({unb64(payload), mid, static_cast<std::uint16_t>(index), std::nullopt, std::nullopt});
            if (!added) say("log " + b64("candidate refused: " + added.error().chain_text()));
        } else if (kind == "quit") {
            break;
        }
    }
    stop = true;
    media.join();
    (*peer)->close();
    return 0;
}
