#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::testing {

// A viewer's end of a realtime channel over wss on its own io_context, driven by the calling thread
// without the task runtime: the test's side of a conversation with a host in another process.
class BlockingChannelClient {
public:
    static Result<std::unique_ptr<BlockingChannelClient>> join(const std::string& realtime_url, const std::string& anon_key,
                                                               const std::string& channel, const std::string& ca_pem);
    ~BlockingChannelClient();

    Result<void> send(const json::Value& envelope);
    // The next payload broadcast on the channel, none when `limit` passes first.
    std::optional<json::Value> next_signal(std::chrono::milliseconds limit);

private:
    struct Impl;
    explicit BlockingChannelClient(std::unique_ptr<Impl> impl);
    Result<void> flush();
    Result<void> read_one(std::chrono::steady_clock::time_point deadline);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quillmarsh::host::testing
