#include "stack_peer.hpp"

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/json/write.hpp"
#include "page_signals.hpp"
#include "quillmarsh/rtc/rtp/payloader.hpp"
#include "synthetic_media.hpp"

namespace quillmarsh::tests::browser {

namespace pc = rtc::peer_connection;

namespace {

constexpr std::uint32_t kVideoSsrc = 0x51515151;
constexpr std::uint32_t kAudioSsrc = 0x52525252;
const pc::RtpCodecCapability kH264{"video/H264", 90000, 0,
                                   "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f", {}};
const pc::RtpCodecCapability kOpus{"audio/opus", 48000, 2, "minptime=10;useinbandfec=1", {}};

// The pages' channels, with the options the viewer opens them with.
const std::vector<std::pair<std::string, pc::DataChannelInit>> kChannels{
    {"control", {}},
    {"input", {}},
    {"motion-v1", {.ordered = false, .max_retransmits = 0}},
    {"exchange", {}},
};

std::uint8_t negotiated_payload_type(const pc::RtpSender& sender, std::string_view mime) {
    for (const auto& codec : sender.parameters().codecs) {
        if (pc::mime_equals(codec.capability.mime_type, mime)) return codec.payload_type;
    }
    return 0;
}

}  // namespace

void StackPeer::send_candidate(const pc::IceCandidate& candidate) {
    auto init = candidate.to_json();
    if (!init) return note_error(init.error().chain_text());
    send_signal(candidate_message(*init));
}

void StackPeer::on_event(pc::PeerEvent event) {
    if (auto* gathered = std::get_if<pc::IceCandidateGathered>(&event)) {
        send_candidate(gathered->candidate);
    } else if (auto* opened = std::get_if<pc::DataChannelOpened>(&event)) {
        if (opened->remote) add_channel(opened->channel);
        greet(*opened->channel);
    } else if (auto* changed = std::get_if<pc::ConnectionStateChanged>(&event)) {
        std::lock_guard lock(mutex_);
        summary_.connection_state = std::string(pc::to_string(changed->state));
        if (changed->error) summary_.errors.push_back(changed->error->chain_text());
        changed_.notify_all();
    }
}

runtime::awaitable<void> StackPeer::follow_events(StackPeer* peer) {
    while (auto event = co_await peer->pc_->events().recv()) peer->on_event(std::move(*event));
}

runtime::awaitable<void> StackPeer::read_channel(StackPeer* peer, std::shared_ptr<pc::DataChannel> channel) {
    while (auto message = co_await channel->read()) peer->on_message(*channel, *message);
}

Result<std::unique_ptr<StackPeer>> StackPeer::start(TestServer& server, Options options) {
    std::unique_ptr<StackPeer> peer(new StackPeer(server, std::move(options)));
    if (auto begun = peer->begin(); !begun) return fail(std::move(begun.error()));
    return peer;
}

Result<void> StackPeer::begin() {
    pc::PeerConnectionParts parts;
    if (auto r = parts.media.register_codec({kH264, 102}, pc::MediaKind::Video); !r) return fail(std::move(r.error()));
    if (auto r = parts.media.register_codec({kOpus, 111}, pc::MediaKind::Audio); !r) return fail(std::move(r.error()));
    if (auto r = pc::register_default_interceptors(parts.media, parts.interceptors); !r) return fail(std::move(r.error()));
    parts.settings.bind_addresses = {"127.0.0.1:0"};
    parts.settings.mdns_mode = pc::MdnsMode::Disabled;
    auto created = runtime_.block_on(pc::create_peer_connection(std::move(parts)));
    if (!created) return fail(std::move(created.error()).context("could not create the peer connection"));
    pc_ = std::move(*created);
    runtime_.spawn(follow_events(this));

    video_ = std::make_shared<pc::LocalTrack>(
        pc::TrackInit{pc::MediaKind::Video, "screen", "quillmarsh", "Quillmarsh screen", kH264, kVideoSsrc});
    audio_ = std::make_shared<pc::LocalTrack>(
        pc::TrackInit{pc::MediaKind::Audio, "audio", "quillmarsh", "Quillmarsh audio", kOpus, kAudioSsrc});

    // The page's messages come to us from now on.
    server_.subscribe(options_.me, [this](std::string text) { on_signal(text); });

    if (options_.offer) {
        auto video = pc_->add_track(video_);
        auto audio = pc_->add_track(audio_);
        if (!video || !audio) return fail("could not add the tracks");
        video_sender_ = *video;
        audio_sender_ = *audio;
        for (const auto& [label, init] : kChannels) {
            auto channel = pc_->create_data_channel(label, init);
            if (!channel) return fail(std::move(channel.error()).context("could not create a data channel"));
            add_channel(*channel);
        }
        auto offer = pc_->create_offer();
        if (!offer) return fail(std::move(offer.error()).context("could not create the offer"));
        if (auto set = pc_->set_local_description(*offer); !set) return fail(std::move(set.error()));
        send_signal(description_message(*offer));
    }
    media_ = std::thread([this] { send_media(); });
    return {};
}

StackPeer::~StackPeer() {
    server_.subscribe(options_.me, nullptr);
    stopping_ = true;
    changed_.notify_all();
    if (media_.joinable()) media_.join();
    if (pc_) runtime_.block_on(pc_->close());
}

void StackPeer::send_signal(const json::Value& message) { server_.post(options_.peer, json::to_text(message)); }

void StackPeer::note_error(std::string error) {
    std::lock_guard lock(mutex_);
    summary_.errors.push_back(std::move(error));
}

// Runs on the server's thread, one message at a time, in the order the page sent them.
void StackPeer::on_signal(const std::string& text) {
    auto message = json::parse(text);
    if (!message) return note_error(fmt::format("unreadable signal: {}", message.error().chain_text()));
    auto type = member_text(*message, "type");
    if (type == "offer") {
        auto offer = pc::SessionDescriptionInit::offer(member_text(*message, "sdp"));
        if (!offer) return note_error(fmt::format("the page's offer: {}", offer.error().chain_text()));
        auto video = pc_->add_track(video_);
        auto audio = pc_->add_track(audio_);
        if (!video || !audio) return note_error("could not add the tracks");
        video_sender_ = *video;
        audio_sender_ = *audio;
        if (auto set = pc_->set_remote_description(*offer); !set) {
            return note_error(fmt::format("setting the offer: {}", set.error().chain_text()));
        }
        auto answer = pc_->create_answer();
        if (!answer) return note_error(fmt::format("creating the answer: {}", answer.error().chain_text()));
        if (auto set = pc_->set_local_description(*answer); !set) {
            return note_error(fmt::format("setting the answer: {}", set.error().chain_text()));
        }
        send_signal(description_message(*answer));
    } else if (type == "answer") {
        auto answer = pc::SessionDescriptionInit::answer(member_text(*message, "sdp"));
        if (!answer) return note_error(fmt::format("the page's answer: {}", answer.error().chain_text()));
        if (auto set = pc_->set_remote_description(*answer); !set) {
            return note_error(fmt::format("setting the page's answer: {}", set.error().chain_text()));
        }
    } else if (type == "candidate") {
        auto candidate = candidate_from(message->find("candidate"));
        if (!candidate) return;
        const pc::IceCandidateInit& init = *candidate;
        if (auto added = pc_->add_ice_candidate(init); !added) {
            note_error(fmt::format("adding '{}': {}", init.candidate, added.error().chain_text()));
        }
    }
}

// Our channels as they are created, the page's as they open; no message is lost meanwhile.
void StackPeer::add_channel(std::shared_ptr<pc::DataChannel> channel) {
    {
        std::lock_guard lock(mutex_);
        channels_.push_back(channel);
        summary_.echoes_received[channel->label()] = 0;
        summary_.echoes_sent[channel->label()] = 0;
    }
    runtime_.spawn(read_channel(this, std::move(channel)));
}

void StackPeer::greet(pc::DataChannel& channel) {
    for (int n = 0; n < options_.messages_per_channel; ++n) {
        if (auto sent = channel.send_text(fmt::format("host:{}:{}", channel.label(), n)); !sent) {
            note_error(fmt::format("sending on {}: {}", channel.label(), sent.error().chain_text()));
        }
    }
}

void StackPeer::on_message(pc::DataChannel& channel, const pc::DataChannelMessage& message) {
    std::string text(message.data.begin(), message.data.end());
    std::lock_guard lock(mutex_);
    if (text.starts_with("echo:host:")) {
        ++summary_.echoes_received[channel.label()];
    } else if (!text.starts_with("echo:")) {
        if (auto sent = channel.send_text("echo:" + text); !sent) summary_.errors.push_back(sent.error().chain_text());
        ++summary_.echoes_sent[channel.label()];
    }
    changed_.notify_all();
}

bool StackPeer::echoes_done() const {
    if (summary_.echoes_received.size() < kChannels.size()) return false;
    for (const auto& [label, init] : kChannels) {
        auto received = summary_.echoes_received.find(label), sent = summary_.echoes_sent.find(label);
        if (received == summary_.echoes_received.end() || received->second < options_.messages_per_channel) return false;
        if (sent == summary_.echoes_sent.end() || sent->second < options_.messages_per_channel) return false;
    }
    return true;
}

bool StackPeer::wait_for_echoes(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return echoes_done(); });
}

StackPeer::Summary StackPeer::summary() const {
    std::lock_guard lock(mutex_);
    return summary_;
}

// Real time: the browser plays what it gets at the pace it gets it.
void StackPeer::send_media() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || summary_.connection_state == "connected"; });
    }
    if (stopping_) return;
    std::uint8_t video_pt = video_sender_ ? negotiated_payload_type(*video_sender_, "video/H264") : 0;
    std::uint8_t audio_pt = audio_sender_ ? negotiated_payload_type(*audio_sender_, "audio/opus") : 0;
    {
        std::lock_guard lock(mutex_);
        summary_.video_payload_type = video_pt;
        summary_.audio_payload_type = audio_pt;
    }
    if (video_pt == 0 || audio_pt == 0) return note_error("no H.264 or Opus was negotiated");

    auto video = SyntheticVideo::create(options_.width, options_.height, options_.fps);
    auto audio = SyntheticAudio::create();
    if (!video || !audio) return note_error("could not create the encoders");
    rtc::rtp::Packetizer video_packets({.payload_type = video_pt, .ssrc = kVideoSsrc, .clock_rate = 90000,
                                        .first_sequence_number = 1000, .first_timestamp = 7000},
                                       std::make_unique<rtc::rtp::H264Payloader>());
    rtc::rtp::Packetizer audio_packets({.payload_type = audio_pt, .ssrc = kAudioSsrc, .clock_rate = 48000,
                                        .first_sequence_number = 2000, .first_timestamp = 9000},
                                       std::make_unique<rtc::rtp::OpusPayloader>());

    using Clock = std::chrono::steady_clock;
    const auto frame_interval = std::chrono::microseconds(1'000'000 / options_.fps);
    const auto packet_interval = std::chrono::milliseconds(20);
    auto next_frame = Clock::now(), next_packet = Clock::now();
    while (!stopping_) {
        auto now = Clock::now();
        if (now >= next_frame) {
            next_frame += frame_interval;
            auto frame = (*video)->next_frame();
            if (!frame) return note_error(frame.error().chain_text());
            auto packets = video_packets.packetize(*frame, (*video)->rtp_samples_per_frame());
            if (!packets) return note_error(packets.error().chain_text());
            for (auto& packet : *packets) {
                if (auto written = video_->write_rtp(std::move(packet)); !written) return note_error(written.error().chain_text());
            }
            std::lock_guard lock(mutex_);
            ++summary_.frames_sent;
        }
        if (now >= next_packet) {
            next_packet += packet_interval;
            auto opus = (*audio)->next_packet();
            if (!opus) return note_error(opus.error().chain_text());
            auto packets = audio_packets.packetize(*opus, SyntheticAudio::kSamplesPerPacket);
            if (!packets) return note_error(packets.error().chain_text());
            for (auto& packet : *packets) {
                if (auto written = audio_->write_rtp(std::move(packet)); !written) return note_error(written.error().chain_text());
            }
            std::lock_guard lock(mutex_);
            ++summary_.audio_packets_sent;
        }
        std::this_thread::sleep_until(std::min(next_frame, next_packet));
    }
}

}  // namespace quillmarsh::tests::browser
