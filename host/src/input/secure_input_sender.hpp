#pragma once

// Sends each record batch to the desktop that takes input: SendInput on the normal desktop, the
// priority service's secure-input pipe while the secure desktop shows.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "quillmarsh/common/error.hpp"
#include "quillmarsh/platform/named_pipes.hpp"
#include "quillmarsh/platform/send_input.hpp"

namespace quillmarsh::host::input {

inline constexpr std::size_t kMaxSecureFrameRecords = 16;

// One byte count, then per record a kind byte (0 key, 1 mouse) and four little-endian uint32;
// only the first 16 records of a longer batch.
std::vector<std::uint8_t> secure_input_frame(std::span<const platform::Input> records);

class SecureInputSender {
public:
    using SendInput = std::function<std::uint32_t(std::span<const platform::Input>)>;
    explicit SecureInputSender(SendInput send_input = platform::send_input) : send_input_(std::move(send_input)) {}

    Result<void> send(std::span<const platform::Input> records);

private:
    Result<void> send_secure(std::span<const platform::Input> records);
    bool open_pipe();

    SendInput send_input_;
    std::optional<platform::PipeConnection> pipe_;
    bool in_episode_ = false;
    bool notice_given_ = false;  // once per secure-desktop episode
    bool owner_warned_ = false;  // likewise
};

}  // namespace quillmarsh::host::input
