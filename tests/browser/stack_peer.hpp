#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/scheduler.hpp"
#include "test_server.hpp"

namespace quillmarsh::tests::browser {

// Our peer connection facing a test page, in the host's part: it signals through the page's
// mailboxes, sends synthetic H.264 and Opus once connected, and runs the pages' echo check on
// every data channel ("host:<label>:<n>" out, "echo:<message>" back). The connection lives on a
// runtime of its own; one task follows its events and one reads each channel.
class StackPeer {
public:
    struct Options {
        bool offer = false;  // otherwise it answers the page's offer
        std::string me, peer;  // mailboxes
        int width = 1280, height = 720, fps = 30;
        int messages_per_channel = 3;
    };
    struct Summary {
        std::string connection_state;
        std::uint8_t video_payload_type = 0, audio_payload_type = 0;
        std::uint64_t frames_sent = 0, audio_packets_sent = 0;
        std::map<std::string, int> echoes_received, echoes_sent;
        std::vector<std::string> errors;  // what failed on our side, in order
    };

    static Result<std::unique_ptr<StackPeer>> start(TestServer& server, Options options);
    ~StackPeer();
    StackPeer(const StackPeer&) = delete;
    StackPeer& operator=(const StackPeer&) = delete;

    // True once every channel completed its echoes both ways within `timeout`.
    bool wait_for_echoes(std::chrono::milliseconds timeout);
    Summary summary() const;

private:
    StackPeer(TestServer& server, Options options) : server_(server), options_(std::move(options)) {}
    Result<void> begin();
    void on_signal(const std::string& text);
    void send_signal(const json::Value& message);
    void on_event(rtc::peer_connection::PeerEvent event);
    void send_candidate(const rtc::peer_connection::IceCandidate& candidate);
    void add_channel(std::shared_ptr<rtc::peer_connection::DataChannel> channel);
    void greet(rtc::peer_connection::DataChannel& channel);
    void on_message(rtc::peer_connection::DataChannel& channel, const rtc::peer_connection::DataChannelMessage& message);
    static runtime::awaitable<void> follow_events(StackPeer* peer);
    static runtime::awaitable<void> read_channel(StackPeer* peer, std::shared_ptr<rtc::peer_connection::DataChannel> channel);
    void send_media();
    void note_error(std::string error);
    bool echoes_done() const;  // under mutex_

    TestServer& server_;
    Options options_;
    std::shared_ptr<rtc::peer_connection::PeerConnection> pc_;
    std::shared_ptr<rtc::peer_connection::LocalTrack> video_, audio_;
    std::shared_ptr<rtc::peer_connection::RtpSender> video_sender_, audio_sender_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Summary summary_;
    std::vector<std::shared_ptr<rtc::peer_connection::DataChannel>> channels_;
    std::atomic<bool> stopping_{false};
    std::thread media_;
    // Last, so that its tasks are gone before what they use.
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 2}};
};

}  // namespace quillmarsh::tests::browser
