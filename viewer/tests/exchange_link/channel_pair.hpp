#pragma once

// Two open data channels joined in memory: what one sends, the other receives, whole and in order.

#include <memory>
#include <utility>

#include "quillmarsh/rtc/peer_connection/data_channel.hpp"

namespace quillmarsh::viewer::testing {

namespace pc = rtc::peer_connection;

class ChannelWire final : public pc::DataChannelTransport {
public:
    std::weak_ptr<pc::DataChannel> self, peer;
    Result<void> send(std::uint16_t, bool is_string, std::span<const std::uint8_t> data) override {
        auto to = peer.lock();
        if (!to) return fail("the data channel is not open");
        to->received(pc::DataChannelMessage{is_string, std::vector<std::uint8_t>(data.begin(), data.end())});
        if (auto from = self.lock()) from->sent(data.size());
        return {};
    }
    void close(std::uint16_t) override {
        if (auto to = peer.lock()) to->closed();
        if (auto from = self.lock()) from->closed();
    }
};

inline std::pair<std::shared_ptr<pc::DataChannel>, std::shared_ptr<pc::DataChannel>> channel_pair(const std::string& label) {
    auto a = std::make_shared<pc::DataChannel>(label, pc::DataChannelInit{});
    auto b = std::make_shared<pc::DataChannel>(label, pc::DataChannelInit{});
    auto a_wire = std::make_shared<ChannelWire>();
    auto b_wire = std::make_shared<ChannelWire>();
    a_wire->self = a;
    a_wire->peer = b;
    b_wire->self = b;
    b_wire->peer = a;
    a->attach(a_wire, 1);
    b->attach(b_wire, 1);
    a->opened();
    b->opened();
    return {a, b};
}

}  // namespace quillmarsh::viewer::testing
