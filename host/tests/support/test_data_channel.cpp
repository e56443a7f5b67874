#include "support/test_data_channel.hpp"

#include <utility>

namespace quillmarsh::host::testing {

namespace pc = rtc::peer_connection;

namespace {

std::string type_of(const json::Value& value) {
    for (const char* name : {"type", "t"}) {
        const json::Value* member = value.find(name);
        if (member != nullptr && member->as_string() != nullptr) return *member->as_string();
    }
    return {};
}

}  // namespace

struct TestDataChannel::Transport final : pc::DataChannelTransport {
    Result<void> send(std::uint16_t, bool, std::span<const std::uint8_t> data) override {
        {
            std::lock_guard lock(mutex);
            if (failing) return fail("the data channel is not open");
            std::string text(data.begin(), data.end());
            if (failures_left > 0) {
                auto value = json::parse(text);
                if (value && type_of(*value) == failing_type) {
                    --failures_left;
                    return fail("the send buffer is full");
                }
            }
            messages.push_back(std::move(text));
            if (holding) {
                held += data.size();
                return {};
            }
        }
        if (auto open = channel.lock()) open->sent(data.size());
        return {};
    }
    void close(std::uint16_t) override {}

    mutable std::mutex mutex;
    std::vector<std::string> messages;
    bool failing = false;
    std::string failing_type;
    int failures_left = 0;
    bool holding = false;
    std::size_t held = 0;
    std::weak_ptr<pc::DataChannel> channel;
};

TestDataChannel::TestDataChannel(std::string label)
    : transport_(std::make_shared<Transport>()), channel_(std::make_shared<pc::DataChannel>(std::move(label), pc::DataChannelInit{})) {
    transport_->channel = channel_;
    channel_->attach(transport_, 1);
    channel_->opened();
}

void TestDataChannel::push(std::string_view text) const {
    channel_->received(pc::DataChannelMessage{true, std::vector<std::uint8_t>(text.begin(), text.end())});
}

void TestDataChannel::close() const { channel_->closed(); }

std::vector<std::string> TestDataChannel::sent() const {
    std::lock_guard lock(transport_->mutex);
    return transport_->messages;
}

std::vector<std::string> TestDataChannel::sent_types() const {
    std::vector<std::string> types;
    for (const auto& text : sent()) {
        auto value = json::parse(text);
        types.push_back(value ? type_of(*value) : std::string());
    }
    return types;
}

std::vector<json::Value> TestDataChannel::sent_of(std::string_view type) const {
    std::vector<json::Value> out;
    for (const auto& text : sent()) {
        auto value = json::parse(text);
        if (value && type_of(*value) == type) out.push_back(std::move(*value));
    }
    return out;
}

void TestDataChannel::fail_sends(bool failing) const {
    std::lock_guard lock(transport_->mutex);
    transport_->failing = failing;
}

void TestDataChannel::fail_sends_of(std::string type, int count) const {
    std::lock_guard lock(transport_->mutex);
    transport_->failing_type = std::move(type);
    transport_->failures_left = count;
}

void TestDataChannel::hold_sends(bool hold) const {
    std::size_t released = 0;
    {
        std::lock_guard lock(transport_->mutex);
        transport_->holding = hold;
        if (!hold) released = std::exchange(transport_->held, 0);
    }
    if (released > 0) channel_->sent(released);
}

}  // namespace quillmarsh::host::testing
