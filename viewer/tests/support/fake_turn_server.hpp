#pragma once

// A TURN server stand-in on 127.0.0.1, plain or TLS, run as tasks of the test's runtime: it records
// what each connection sends and answers as told (echo, scripted writes, garbage, stalls).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::test {

struct FakeTurnOptions {
    // PEM certificate and key: the server speaks TLS.
    std::optional<std::pair<std::string, std::string>> tls;
    bool stall_handshake = false;  // accept, then never answer the TLS handshake
    bool echo = true;              // everything read is written back
    bool close_after_first_read = false;
    // Written once, chunk by chunk, after the first read (instead of echoing it).
    std::vector<std::vector<std::uint8_t>> first_reply;
};

struct FakeTurnRecord {
    std::mutex mutex;
    std::vector<std::vector<std::uint8_t>> received;  // per connection, in accept order
    int accepted = 0;
    std::vector<int> closed;  // connections the client ended, by accept index, in order
};

class FakeTurnServer {
public:
    // Listens on 127.0.0.1 with a free port; call on a runtime thread.
    FakeTurnServer(const boost::asio::any_io_executor& executor, FakeTurnOptions options);
    ~FakeTurnServer();
    std::uint16_t port() const { return port_; }
    std::shared_ptr<FakeTurnRecord> record() const { return record_; }

    int accepted() const;
    int closed() const;
    // The accept index of the first connection that the client ended, or -1.
    int first_closed() const;
    std::vector<std::uint8_t> received(int connection) const;

private:
    std::uint16_t port_ = 0;
    std::shared_ptr<FakeTurnRecord> record_;
    runtime::JoinHandle<void> task_;
};

}  // namespace quillmarsh::viewer::test
