#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quillmarsh/common/error.hpp"

namespace quillmarsh::tests::browser {

// The pages' web server on 127.0.0.1 at a port the system picks. It serves the files of one folder
// and named mailboxes for signalling:
//   GET  /<file>          a file of the pages folder
//   POST /mailbox/<name>  queues the body for <name>
//   GET  /mailbox/<name>  the next queued body (200), or 204 when none came within the poll time
// A mailbox the test subscribes to hands its messages to the test instead of queueing them.
class TestServer {
public:
    using Subscriber = std::function<void(std::string message)>;

    static Result<std::unique_ptr<TestServer>> start(std::filesystem::path pages,
                                                     std::chrono::milliseconds poll_time = std::chrono::seconds(1));
    virtual ~TestServer() = default;

    virtual std::uint16_t port() const = 0;
    // "http://127.0.0.1:<port>/<path>"
    virtual std::string url(std::string_view path) const = 0;
    // Queues a message for whoever reads mailbox `name`; callable from any thread.
    virtual void post(std::string name, std::string message) = 0;
    // Messages posted to `name` from now on go to `subscriber`, on the server's thread.
    virtual void subscribe(std::string name, Subscriber subscriber) = 0;
};

}  // namespace quillmarsh::tests::browser
