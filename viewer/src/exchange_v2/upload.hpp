#pragma once

// Items to the host over the second protocol: "send-start", binary frames under the host's window,
// the channel's send buffer and the rate limit, then "send-end" with the digest.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "exchange/requests.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange_v2 {

inline constexpr double kBytesPerSecond = 3'125'000;
inline constexpr auto kRecheck = std::chrono::milliseconds(10);
inline constexpr auto kStallLimit = std::chrono::seconds(60);

// Yields the item's bytes in order.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Exactly `out.size()` bytes, or an error (also for an early end).
    virtual Result<void> read_exact(std::span<std::uint8_t> out) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    Result<void> read_exact(std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> bytes_;
};

// An open file, read from its start; the descriptor is closed with the source.
class FileSource final : public ByteSource {
public:
    explicit FileSource(int fd) : fd_(fd) {}
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    ~FileSource() override;
    Result<void> read_exact(std::span<std::uint8_t> out) override;

private:
    int fd_;
};

struct OutgoingFile {
    std::string name;
    std::uint64_t size = 0;
};

// One item; `start` holds the "send-start" members. The host's saved name, else `fallback`.
runtime::awaitable<Result<std::string>> send_transfer_item(std::shared_ptr<exchange::ExchangeState> state,
                                                           const exchange::CancelFlag& cancel, json::Value start,
                                                           ByteSource& source, std::string fallback);

// The files of one batch in order; stops at the first failure.
runtime::awaitable<Result<std::vector<std::string>>> upload_file(std::shared_ptr<exchange::ExchangeState> state,
                                                                 const exchange::CancelFlag& cancel,
                                                                 std::vector<std::string> paths,
                                                                 std::vector<OutgoingFile> files, std::string batch,
                                                                 bool paste);

}  // namespace quillmarsh::viewer::exchange_v2
