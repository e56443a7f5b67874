#pragma once

// Receiving the host's items: the pull and its wait, the plan when the reply comes, each file frame
// and the completion at "done"; the name rules and batch limits that sending shares.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "exchange/exchange_state.hpp"
#include "exchange_v2/incoming_transfer.hpp"
#include "quillmarsh/runtime/task.hpp"

namespace quillmarsh::viewer::exchange_v2 {

inline constexpr std::string_view kNameNotSupported = "This file name is not supported.";
inline constexpr std::string_view kInvalidFileReply = "Invalid file transfer reply";
inline constexpr std::string_view kClipboardChanged = "The remote clipboard changed. Choose Receive again.";
inline constexpr std::string_view kCouldNotSave = "Could not save this file.";
inline constexpr std::string_view kChecksumMismatch = "The file checksum did not match. Please receive it again.";
inline constexpr std::string_view kNeedsSecondProtocol = "Update the remote host to receive files.";
inline constexpr std::uint64_t kReceivedFileLimit = 4'294'967'296;
inline constexpr std::uint64_t kReceivedTextLimit = 4'194'304;
inline constexpr std::uint64_t kReceivedImageLimit = 67'108'864;
inline constexpr std::uint64_t kFrameOffsetLimit = std::uint64_t{1} << 53;

// The name, or "This file name is not supported.".
Result<std::string> check_file_name(std::string_view name);
// Names, count, per-file and batch sizes, in that order.
Result<void> check_send_limits(const std::vector<std::pair<std::string, std::uint64_t>>& files, std::uint64_t file_limit,
                               std::uint64_t batch_limit, std::uint64_t max_files);

// $HOME/Downloads/Quillmarsh ($HOME stands for the user profile here).
Result<std::filesystem::path> download_folder();

// One entry of the host's list (with an index), else its clipboard text or picture.
runtime::awaitable<Result<ReceivedItem>> pull_clipboard_item(std::shared_ptr<exchange::ExchangeState> state,
                                                             std::optional<std::uint32_t> index,
                                                             std::optional<records::RemoteFile> expected);

// Run by the channel task on the reply's "result" of a pull.
Result<void> prepare_file_receive(exchange::ExchangeState& state, const json::Value& result, ReceivePlan plan);
Result<IncomingTransfer> parse_file_transfer_reply(std::uint32_t id, std::uint64_t size, std::string kind,
                                                   Destination destination, std::optional<Completion>& completion);
// Creates ".{uuid}.part" in the folder, exclusively and owner-only.
Result<PartFile> part_file_name(const std::filesystem::path& folder, const std::string& final_name);

// A frame taken: the bytes received so far, and whether an acknowledgement is due.
struct FrameTaken {
    std::uint64_t received = 0;
    bool ack_due = false;
};
Result<FrameTaken> check_frame_order(IncomingTransfer& transfer, std::span<const std::uint8_t> message);
// At the host's "done": size and digest, then the item or the file under its final name.
Result<ReceivedItem> receive_file_v2(IncomingTransfer& transfer, std::string_view sha256);

}  // namespace quillmarsh::viewer::exchange_v2
