#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quillmarsh/json/value.hpp"
#include "quillmarsh/rtc/peer_connection/peer_connection.hpp"
#include "quillmarsh/runtime/scheduler.hpp"

namespace quillmarsh::bench {

// What a receiver saw, timed from its first message to its last.
struct Transfer {
    std::size_t bytes = 0;
    std::chrono::steady_clock::duration elapsed{};
};

// One of our peer connections moving bulk data on one reliable ordered channel ("exchange"), as
// the bulk page does: the sender keeps under 16 messages buffered and waits for buffered-amount-low
// at 4. It signals with the pages' JSON messages (offer, answer, candidate). The connection lives
// on a runtime of its own; one task follows its events and one reads or writes the channel.
class BulkPeer {
public:
    struct Options {
        bool offer = false;
        bool sends = false;
        std::size_t message_size = 64 * 1024;
        std::size_t total = 64 * 1024 * 1024;
        std::string bind_address;  // "198.18.0.1:0"
    };
    using SignalOut = std::function<void(const json::Value&)>;

    static Result<std::unique_ptr<BulkPeer>> start(Options options, SignalOut signal);
    ~BulkPeer();
    BulkPeer(const BulkPeer&) = delete;
    BulkPeer& operator=(const BulkPeer&) = delete;

    // From the other side, on any thread, in the order it sent them.
    void handle_signal(const json::Value& message);
    // The sender: sends everything once the channel is open; false when it did not open in time.
    bool send_all(std::chrono::milliseconds open_timeout);
    // The receiver: the transfer once `total` bytes arrived, or nothing within `timeout`.
    std::optional<Transfer> wait_received(std::chrono::milliseconds timeout);

private:
    explicit BulkPeer(Options options, SignalOut signal) : options_(std::move(options)), signal_(std::move(signal)) {}
    Result<void> begin();
    void on_event(rtc::peer_connection::PeerEvent event);
    void send_candidate(const rtc::peer_connection::IceCandidate& candidate);
    void use_channel(std::shared_ptr<rtc::peer_connection::DataChannel> channel);
    static runtime::awaitable<void> follow_events(BulkPeer* peer);
    static runtime::awaitable<void> read_channel(BulkPeer* peer, std::shared_ptr<rtc::peer_connection::DataChannel> channel);
    static runtime::awaitable<bool> write_channel(BulkPeer* peer, std::shared_ptr<rtc::peer_connection::DataChannel> channel);
    void add_candidate(const json::Value& candidate);

    Options options_;
    SignalOut signal_;
    std::shared_ptr<rtc::peer_connection::PeerConnection> pc_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::shared_ptr<rtc::peer_connection::DataChannel> channel_;
    bool open_ = false;
    bool described_ = false;  // the remote description is set
    std::vector<json::Value> early_candidates_;
    std::size_t received_ = 0;
    std::chrono::steady_clock::time_point first_{}, last_{};
    // Last, so that its tasks are gone before what they use.
    runtime::Runtime runtime_{runtime::RuntimeOptions{.worker_threads = 2}};
};

}  // namespace quillmarsh::bench
