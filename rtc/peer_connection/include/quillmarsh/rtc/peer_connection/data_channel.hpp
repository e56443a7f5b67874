#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "quillmarsh/rtc/peer_connection/types.hpp"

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

// A data channel. Sends queue at once and never wait; callbacks run on the stack's thread and must
// not block (they typically push into a queue).
class DataChannel : public std::enable_shared_from_this<DataChannel> {
public:
    DataChannel(std::string label, DataChannelInit init);

    const std::string& label() const { return label_; }
    const DataChannelInit& init() const { return init_; }
    bool ordered() const { return init_.ordered; }
    std::optional<std::uint16_t> id() const;
    DataChannelState state() const;
    std::size_t buffered_amount() const;
    void set_buffered_amount_low_threshold(std::size_t bytes);

    // Fails with "the data channel is not open" unless it is open.
    Result<void> send(std::span<const std::uint8_t> data);
    Result<void> send_text(std::string_view text);
    void close();

    void on_open(std::function<void()> callback);
    void on_message(std::function<void(DataChannelMessage)> callback);
    void on_close(std::function<void()> callback);
    void on_error(std::function<void(const Error&)> callback);
    void on_buffered_amount_low(std::function<void()> callback);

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
    std::size_t buffered_ = 0;
    std::size_t low_threshold_ = 0;
    Counters counters_;
    std::shared_ptr<DataChannelTransport> transport_;
    std::function<void()> on_open_, on_close_, on_buffered_amount_low_;
    std::function<void(DataChannelMessage)> on_message_;
    std::function<void(const Error&)> on_error_;
};

}  // namespace quillmarsh::rtc::peer_connection
