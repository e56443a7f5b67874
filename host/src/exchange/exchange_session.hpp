#pragma once

// The host's end of one exchange channel without I/O: messages and the time go in; the messages to
// send, the deadline of the idle rule and the requests that need the clipboard or the disk come out.

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "exchange/image_upload.hpp"
#include "exchange/upload_frames.hpp"
#include "exchange_v2/request_checks.hpp"
#include "quillmarsh/common/error.hpp"
#include "quillmarsh/common/time.hpp"
#include "quillmarsh/exchange/request.hpp"
#include "quillmarsh/json/value.hpp"

namespace quillmarsh::host::exchange {

inline constexpr auto kIdleDrop = std::chrono::seconds(60);

// What the state machine left for the task: a request whose answer needs a service.
struct FirstProtocolWork {
    std::uint64_t id = 0;
    quillmarsh::exchange::Request request;
    bool transfer_flag = false;                // "cancel" carried a numeric "transfer"
    std::optional<ImageUpload> image_upload;   // taken out by "clipboard-image-end"
};
struct SecondProtocolWork {
    std::uint64_t id = 0;
    json::Value message;
};
// The viewer stopped this transfer: its running send or waiting download goes.
struct ForgetTransfer {
    std::uint32_t transfer = 0;
};
struct Acknowledgement {
    std::uint32_t transfer = 0;
    std::uint64_t offset = 0;
};
using Work = std::variant<FirstProtocolWork, SecondProtocolWork, ForgetTransfer, Acknowledgement>;

class ExchangeSession {
public:
    // The greeting, sent on each open.
    void handle_open();
    // A request that needs no service is answered here; others come back as work.
    std::vector<Work> handle_text(std::string_view text, Instant now);
    // A second-protocol frame: a refusal is answered here; an accepted one is the caller's to write.
    std::optional<FrameAccepted> handle_binary(std::span<const std::uint8_t> message, Instant now);
    // After the caller wrote an accepted frame's payload, or failed to.
    void frame_written(Result<void> written, std::uint64_t length);
    // Answers request work the caller finished; a failure drops what the request was building.
    void complete(const FirstProtocolWork& work, Result<json::Value> outcome);
    void complete(const SecondProtocolWork& work, Result<json::Value> outcome);
    // The PNG a "clipboard-content" found, kept for "clipboard-image-read".
    void keep_image_snapshot(std::vector<std::uint8_t> png) { image_snapshot_ = ImageSnapshot{std::move(png)}; }
    // Queues a text the caller makes (an "ack" before a reply).
    void send(std::string text) { outbox_.push_back(std::move(text)); }
    // Drops held transfers when the idle deadline passed.
    void handle_timeout(Instant now);

    // When `handle_timeout` is due: 60 s after the last message while anything is held.
    std::optional<Instant> poll_timeout() const;
    // The next text to send, in order.
    std::optional<std::string> poll_transmit();
    // Set once the channel must end: an oversized message or a reply that could not be sent.
    bool ended() const { return ended_; }
    void end() { ended_ = true; }

    bool holds_first_protocol_upload() const { return image_upload_.has_value() || file_upload_held_; }
    // Held by the caller's file work: a first-protocol file receive is open; cleared when dropped here.
    void set_file_upload_held(bool held) { file_upload_held_ = held; }
    bool file_upload_held() const { return file_upload_held_; }
    // The caller's second-protocol upload, whose frames this machine checks.
    std::optional<UploadCursor>& upload() { return upload_; }
    std::optional<exchange_v2::FileBatch>& batch() { return batch_; }

private:
    std::optional<Work> first_protocol(std::uint64_t id, bool transfer_flag, const json::Value& message);
    bool busy() const;
    bool holds_anything() const;
    void reply(std::uint64_t id, Result<json::Value> outcome);
    void drop_held();

    std::deque<std::string> outbox_;
    std::optional<ImageUpload> image_upload_;
    std::optional<ImageSnapshot> image_snapshot_;
    bool file_upload_held_ = false;
    std::optional<UploadCursor> upload_;
    std::optional<exchange_v2::FileBatch> batch_;
    Instant last_message_{};
    bool ended_ = false;
};

}  // namespace quillmarsh::host::exchange
