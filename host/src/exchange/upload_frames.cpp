#include "exchange/upload_frames.hpp"

#include "exchange/chunk_position.hpp"
#include "quillmarsh/exchange/file_frame.hpp"
#include "quillmarsh/exchange/limits.hpp"

namespace quillmarsh::host::exchange {
namespace ex = quillmarsh::exchange;

FrameCheck check_upload_frame(const UploadCursor* upload, std::span<const std::uint8_t> message) {
    const std::optional<std::uint32_t> transfer = ex::frame_transfer(message);
    auto refuse = [&](std::string error) {
        const bool ends = upload && transfer && *transfer == upload->transfer;
        return FrameRefused{.transfer = transfer, .error = std::move(error), .ends_upload = ends};
    };
    if (!upload) return refuse("There is no file being sent.");
    const auto frame = ex::split_file_frame(message);
    if (!frame || message.size() > ex::kFrameSizeLimit) return refuse("This file frame is invalid.");
    if (frame->transfer != upload->transfer || frame->index != upload->next_frame || frame->payload.empty()) {
        return refuse("The file frames arrived in the wrong order.");
    }
    if (!chunk_fits(upload->written, upload->size, frame->offset, frame->payload.size())) {
        return refuse("Invalid file chunk");
    }
    return FrameAccepted{.offset = frame->offset, .payload = frame->payload};
}

std::optional<std::uint64_t> note_frame_written(UploadCursor& upload, std::uint64_t length) {
    ++upload.next_frame;
    upload.written += length;
    if (upload.written - upload.acknowledged < ex::kAckInterval && upload.written != upload.size) return std::nullopt;
    upload.acknowledged = upload.written;
    return upload.written;
}

}  // namespace quillmarsh::host::exchange
