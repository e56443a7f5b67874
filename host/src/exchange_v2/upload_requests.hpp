#pragma once

// "send-start", "send-end" and "batch-end": the second protocol's uploads with their files.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "exchange/received_file.hpp"
#include "exchange/upload_frames.hpp"
#include "exchange_v2/request_checks.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::exchange_v2 {

struct ActiveUpload {
    std::string kind;
    exchange::ReceivedFile file;
    exchange::UploadCursor cursor;
    bool paste = false;
};

struct UploadState {
    std::optional<ActiveUpload> upload;
    std::optional<FileBatch> batch;
    std::optional<std::uint32_t> pending_ack;
    TransferCounter* ids = nullptr;  // the channel's one counter, shared with downloads
};

// Where items land: files in the download folder (or why there is none), clipboard items apart.
struct UploadFolders {
    Result<std::filesystem::path> downloads;
    std::filesystem::path clipboard_items;
};

Result<json::Value> handle_send_start(UploadState& state, const json::Value& message, const UploadFolders& folders);

// A finished text or image item, for the clipboard call.
struct ClipboardItem {
    std::string kind;
    std::vector<std::uint8_t> bytes;
    std::string sha256;
    bool paste = false;
};
struct SendEnd {
    json::Value result;
    std::optional<ClipboardItem> clipboard;
};
Result<SendEnd> handle_send_end(UploadState& state, const json::Value& message, const std::filesystem::path& downloads);

// The pasted paths of the closed batch, for the clipboard's file list.
Result<std::vector<std::string>> handle_batch_end(UploadState& state, const json::Value& message);

}  // namespace quillmarsh::host::exchange_v2
