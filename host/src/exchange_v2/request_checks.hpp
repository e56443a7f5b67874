#pragma once

// The second protocol's checks that need no file or clipboard, each in the order the host makes them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::exchange_v2 {

struct FileBatch {
    std::string id;  // the "batch" text as received
    std::vector<std::string> pasted;
    std::uint64_t started = 0;
    std::uint64_t total = 0;
};

// Ids for transfers both ways from one counter per channel; the first is 1.
class TransferCounter {
public:
    // "Reconnect before sending more files." once the counter is at its top.
    Result<std::uint32_t> allocate();
    std::uint32_t last() const { return next_; }
    void set_last(std::uint32_t value) { next_ = value; }

private:
    std::uint32_t next_ = 0;
};

Result<void> check_kind_limits(std::string_view kind, std::uint64_t size);
Result<void> check_batch_limits(const FileBatch& batch, std::string_view batch_text, std::uint64_t size);

// A "send-start" that passed every check before its file is created.
struct SendStart {
    std::string kind;
    std::uint64_t size = 0;
    std::string batch;
    std::optional<std::string> name;  // kind "file" only
    bool paste = false;
};
Result<SendStart> check_send_start(bool upload_active, const FileBatch* open_batch, const json::Value& message);

// The transfer a "send-end" names, when it names the upload being received.
Result<std::uint32_t> check_send_end_transfer(std::optional<std::uint32_t> upload_transfer, const json::Value& message);
// After the upload was taken out: its size and digest against "sha256" (lowercase hex, compared exactly).
Result<void> check_send_end_digest(std::uint64_t written, std::uint64_t announced, std::string_view digest,
                                   const json::Value& message);

Result<void> check_batch_end(bool upload_active, const FileBatch* open_batch, const json::Value& message);

// The index of a "pull", with the busy test; the entry itself is looked up by the caller.
Result<std::uint64_t> check_pull(bool download_busy, const json::Value& message);

}  // namespace quillmarsh::host::exchange_v2
