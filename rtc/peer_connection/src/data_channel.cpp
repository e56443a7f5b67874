#include "quillmarsh/rtc/peer_connection/data_channel.hpp"

namespace quillmarsh::rtc::peer_connection {

std::string_view to_string(DataChannelState state) {
    switch (state) {
        case DataChannelState::Connecting: return "connecting";
        case DataChannelState::Open: return "open";
        case DataChannelState::Closing: return "closing";
        case DataChannelState::Closed: return "closed";
    }
    return "closed";
}

DataChannel::DataChannel(std::string label, DataChannelInit init)
    : label_(std::move(label)), init_(std::move(init)), id_(init_.id) {}

std::optional<std::uint16_t> DataChannel::id() const {
    std::lock_guard lock(mutex_);
    return id_;
}

DataChannelState DataChannel::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::size_t DataChannel::buffered_amount() const {
    std::lock_guard lock(mutex_);
    return buffered_;
}

void DataChannel::set_buffered_amount_low_threshold(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    low_threshold_ = bytes;
}

Result<void> DataChannel::send(std::span<const std::uint8_t> data) { return send_message(false, data); }

Result<void> DataChannel::send_text(std::string_view text) {
    return send_message(true, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Result<void> DataChannel::send_message(bool is_string, std::span<const std::uint8_t> data) {
    std::shared_ptr<DataChannelTransport> transport;
    std::uint16_t stream = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ != DataChannelState::Open || !transport_ || !id_) {
            return fail("the data channel is not open", ErrorKind::Closed);
        }
        transport = transport_;
        stream = *id_;
        buffered_ += data.size();
        ++counters_.messages_sent;
        counters_.bytes_sent += data.size();
    }
    auto sent = transport->send(stream, is_string, data);
    if (!sent) {
        std::lock_guard lock(mutex_);
        buffered_ -= std::min(buffered_, data.size());
        return fail(std::move(sent.error()).context(fmt::format("could not send on data channel \"{}\"", label_)));
    }
    return {};
}

void DataChannel::close() {
    std::shared_ptr<DataChannelTransport> transport;
    std::uint16_t stream = 0;
    {
        std::lock_guard lock(mutex_);
        if (state_ == DataChannelState::Closing || state_ == DataChannelState::Closed) return;
        state_ = DataChannelState::Closing;
        transport = transport_;
        stream = id_.value_or(0);
    }
    if (transport) {
        transport->close(stream);
    } else {
        closed();
    }
}

void DataChannel::on_open(std::function<void()> callback) {
    bool open_now;
    {
        std::lock_guard lock(mutex_);
        on_open_ = callback;
        open_now = state_ == DataChannelState::Open;
    }
    if (open_now && callback) callback();  // a channel that opened before the callback was set
}
void DataChannel::on_message(std::function<void(DataChannelMessage)> callback) {
    std::lock_guard lock(mutex_);
    on_message_ = std::move(callback);
}
void DataChannel::on_close(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_close_ = std::move(callback);
}
void DataChannel::on_error(std::function<void(const Error&)> callback) {
    std::lock_guard lock(mutex_);
    on_error_ = std::move(callback);
}
void DataChannel::on_buffered_amount_low(std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    on_buffered_amount_low_ = std::move(callback);
}

void DataChannel::attach(std::shared_ptr<DataChannelTransport> transport, std::uint16_t stream) {
    std::lock_guard lock(mutex_);
    transport_ = std::move(transport);
    id_ = stream;
}

void DataChannel::opened() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (state_ != DataChannelState::Connecting) return;
        state_ = DataChannelState::Open;
        callback = on_open_;
    }
    if (callback) callback();
}

void DataChannel::received(DataChannelMessage message) {
    std::function<void(DataChannelMessage)> callback;
    {
        std::lock_guard lock(mutex_);
        ++counters_.messages_received;
        counters_.bytes_received += message.data.size();
        callback = on_message_;
    }
    if (callback) callback(std::move(message));
}

void DataChannel::sent(std::size_t bytes) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        const std::size_t before = buffered_;
        buffered_ -= std::min(buffered_, bytes);
        if (before > low_threshold_ && buffered_ <= low_threshold_) callback = on_buffered_amount_low_;
    }
    if (callback) callback();
}

void DataChannel::closed() {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (state_ == DataChannelState::Closed) return;
        state_ = DataChannelState::Closed;
        transport_.reset();
        callback = on_close_;
    }
    if (callback) callback();
}

void DataChannel::failed(const Error& error) {
    std::function<void(const Error&)> callback;
    {
        std::lock_guard lock(mutex_);
        callback = on_error_;
    }
    if (callback) callback(error);
}

DataChannel::Counters DataChannel::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

}  // namespace quillmarsh::rtc::peer_connection
