#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "quillmarsh/rtc/peer_connection/types.hpp"
#include "quillmarsh/runtime/notify.hpp"
#include "quillmarsh/runtime/queue.hpp"

namespace quillmarsh::rtc::peer_connection {

struct DataChannelInit {
    bool ordered = true;
    std::optional<std::uint16_t> max_retransmits;       // absent: reliable
    std::optional<std::uint16_t> max_packet_life_time;  // milliseconds
    std::string protocol;
    bool negotiated = false;
    std::optional<std::uint16_t> id;
};

enum class DataChannelState { Connecting, Open, Closing, Closed };
std::string_view to_string(DataChannelState state);

struct DataChannelMessage {
    bool is_string = false;
    std::vector<std::uint8_t> data;
};

// How a channel's sends reach the association; the stack provides it when the channel gets its stream.
class DataChannelTransport {
public:
    virtual ~DataChannelTransport() = default;
    virtual Result<void> send(std::uint16_t stream, bool is_string, std::span<const std::uint8_t> data) = 0;
    virtual void close(std::uint16_t stream) = 0;
};

// A data channel. Its messages queue from the channel's creation on, so none is lost before the
// first read:
//
//   while (auto message = co_await channel->read()) handle(*message);   // nullopt: closed
//   channel->send_text("hello");               // queues at once, never waits
//   co_await channel->buffered_amount_low();   // a sender that must not outrun the link waits
//
// Every member may be called from any thread.
class DataChannel : public std::enable_shared_from_this<DataChannel> {
public:
    DataChannel(std::string label, DataChannelInit init);

    const std::string& label() const { return label_; }
    const DataChannelInit& init() const { return init_; }
    std::optional<std::uint16_t> id() const;
    DataChannelState state() const;
    // What made the channel fail, if anything did.
    std::optional<Error> error() const;

    // The next message; nullopt once the channel closed and every message before it was read.
    auto read() const { return messages_.recv(); }
    std::optional<DataChannelMessage> try_read() const { return messages_.try_recv(); }

    // Fails with "the data channel is not open" unless it is open.
    Result<void> send(std::span<const std::uint8_t> data);
    Result<void> send_text(std::string_view text);
    void close();

    std::size_t buffered_amount() const;
    void set_buffered_amount_low_threshold(std::size_t bytes);
    // Returns once the buffered amount is at or below the threshold (at once when it already is),
    // or the channel closed.
    runtime::awaitable<void> buffered_amount_low();

    // For the stack.
    void attach(std::shared_ptr<DataChannelTransport> transport, std::uint16_t stream);
    void opened();
    void received(DataChannelMessage message);
    void sent(std::size_t bytes);  // bytes that left the send buffer
    void closed();
    void failed(const Error& error);

    struct Counters {
        std::uint64_t messages_sent = 0, bytes_sent = 0, messages_received = 0, bytes_received = 0;
    };
    Counters counters() const;

private:
    Result<void> send_message(bool is_string, std::span<const std::uint8_t> data);

    const std::string label_;
    const DataChannelInit init_;
    mutable std::mutex mutex_;
    std::optional<std::uint16_t> id_;
    DataChannelState state_ = DataChannelState::Connecting;
    std::optional<Error> error_;
    std::size_t buffered_ = 0;
    std::size_t low_threshold_ = 0;
    Counters counters_;
    std::shared_ptr<DataChannelTransport> transport_;
    std::optional<runtime::Sender<DataChannelMessage>> deliver_;
    runtime::Receiver<DataChannelMessage> messages_;
    runtime::Notify low_;
};

}  // namespace quillmarsh::rtc::peer_connection
