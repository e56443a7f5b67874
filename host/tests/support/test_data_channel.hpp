#pragma once

// An open data channel whose sends are kept and into which the test puts the viewer's messages.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quillmarsh/json/parse.hpp"
#include "quillmarsh/rtc/peer_connection/data_channel.hpp"

namespace quillmarsh::host::testing {

class TestDataChannel {
public:
    explicit TestDataChannel(std::string label);

    std::shared_ptr<rtc::peer_connection::DataChannel> channel() const { return channel_; }
    // A message from the viewer, as text.
    void push(std::string_view text) const;
    void close() const;
    // Every send so far, as text.
    std::vector<std::string> sent() const;
    // The member "type" (or "t") of each send that is a JSON object.
    std::vector<std::string> sent_types() const;
    // The sends of one type, read as JSON.
    std::vector<json::Value> sent_of(std::string_view type) const;
    // The next sends fail.
    void fail_sends(bool fail) const;
    // The next `count` sends whose "type" is `type` fail.
    void fail_sends_of(std::string type, int count) const;
    // Sends leave the channel's send buffer at once, as on a link that keeps up; while held they stay
    // in it, and releasing lets them all leave.
    void hold_sends(bool hold) const;

private:
    struct Transport;
    std::shared_ptr<Transport> transport_;
    std::shared_ptr<rtc::peer_connection::DataChannel> channel_;
};

}  // namespace quillmarsh::host::testing
