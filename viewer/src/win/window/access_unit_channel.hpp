#pragma once

// The unbounded channel of access units from the session to the video thread. Senders never wait; once
// closed, units are dropped and the receiver sees the end.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "ports/session.hpp"

namespace quillmarsh::viewer::window {

class AccessUnitChannel {
public:
    // False once closed (the unit is dropped).
    bool send(ports::AccessUnit unit);
    void close();

    struct Received {
        bool closed = false;
        std::vector<ports::AccessUnit> batch;  // the first unit and all already waiting; empty on time-out
    };
    Received receive_until(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex lock_;
    std::condition_variable ready_;
    std::deque<ports::AccessUnit> units_;
    bool closed_ = false;
};

}  // namespace quillmarsh::viewer::window
