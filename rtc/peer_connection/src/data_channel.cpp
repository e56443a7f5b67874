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
    : label_(std::move(label)), init_(std::move(init)), id_(init_.id) {
    auto [tx, rx] = runtime::unbounded<DataChannelMessage>();
    deliver_.emplace(std::move(tx));
    messages_ = std::move(rx);
}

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

void DataChannel::attach(std::shared_ptr<DataChannelTransport> transport, std::uint16_t stream) {
    std::lock_guard lock(mutex_);
    transport_ = std::move(transport);
    id_ = stream;
}

void DataChannel::opened() {
    std::lock_guard lock(mutex_);
    if (state_ == DataChannelState::Connecting) state_ = DataChannelState::Open;
}

void DataChannel::received(DataChannelMessage message) {
    std::lock_guard lock(mutex_);
    ++counters_.messages_received;
    counters_.bytes_received += message.data.size();
    if (deliver_) (void)deliver_->try_send(std::move(message));
}

void DataChannel::sent(std::size_t bytes) {
    bool low = false;
    {
        std::lock_guard lock(mutex_);
        const std::size_t before = buffered_;
        buffered_ -= std::min(buffered_, bytes);
        low = before > low_threshold_ && buffered_ <= low_threshold_;
    }
    if (low) low_.notify_one();
}

void DataChannel::closed() {
    std::lock_guard lock(mutex_);
    state_ = DataChannelState::Closed;
    transport_.reset();
    deliver_.reset();  // the reader sees the end once it has read what came before
}

void DataChannel::failed(const Error& error) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = error;
}

std::optional<Error> DataChannel::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

DataChannel::Counters DataChannel::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

}  // namespace quillmarsh::rtc::peer_connection
