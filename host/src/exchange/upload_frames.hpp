#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>

namespace quillmarsh::host::exchange {

// Where a second-protocol upload stands, as its frames are checked against it.
struct UploadCursor {
    std::uint32_t transfer = 0;
    std::uint32_t next_frame = 0;
    std::uint64_t written = 0;
    std::uint64_t size = 0;
    std::uint64_t acknowledged = 0;
};

// A frame to write: its payload goes at `offset` of the upload's file.
struct FrameAccepted {
    std::uint64_t offset = 0;
    std::span<const std::uint8_t> payload;
};

// The host's cancel for a refused frame; `ends_upload` when it named the upload being received.
struct FrameRefused {
    std::optional<std::uint32_t> transfer;
    std::string error;
    bool ends_upload = false;
};

using FrameCheck = std::variant<FrameAccepted, FrameRefused>;

// The checks a binary message passes before its payload is written; `upload` is null when none runs.
FrameCheck check_upload_frame(const UploadCursor* upload, std::span<const std::uint8_t> message);

// After a written payload: the offset to acknowledge, every 1 MiB and at the end.
std::optional<std::uint64_t> note_frame_written(UploadCursor& upload, std::uint64_t length);

}  // namespace quillmarsh::host::exchange
