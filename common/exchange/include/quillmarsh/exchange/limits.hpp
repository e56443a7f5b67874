#pragma once

#include <cstddef>
#include <cstdint>

// Sizes both programs of the exchange channel agree on, in bytes unless named otherwise.
namespace quillmarsh::exchange {

// First protocol version.
inline constexpr std::uint64_t kV1TextLimit = 32'768;
inline constexpr std::uint64_t kV1ImageLimit = 8'388'608;
inline constexpr std::uint64_t kV1ChunkLimit = 12'288;
inline constexpr std::uint64_t kV1FileLimit = 26'214'400;
inline constexpr std::size_t kHostTextMessageLimit = 49'152;

// Second protocol version.
inline constexpr std::uint64_t kFileLimit = 4'294'967'296;
inline constexpr std::uint64_t kBatchLimit = 10'737'418'240;
inline constexpr std::uint64_t kBatchFiles = 20;
inline constexpr std::uint64_t kTextLimit = 4'194'304;
inline constexpr std::uint64_t kImageLimit = 67'108'864;

// File frames and their flow control.
inline constexpr std::size_t kFrameHeaderSize = 16;
inline constexpr std::size_t kFramePayloadLimit = 32'768;
inline constexpr std::size_t kFrameSizeLimit = kFrameHeaderSize + kFramePayloadLimit;
inline constexpr std::uint64_t kAckInterval = 1'048'576;
inline constexpr std::uint64_t kSendWindow = 4'194'304;
// A sender holds its next frame while the channel has more than this queued to send.
inline constexpr std::uint64_t kSendBufferLimit = 1'048'576;

// Copied-file lists.
inline constexpr std::size_t kCopiedFilesRead = 1024;

}  // namespace quillmarsh::exchange
