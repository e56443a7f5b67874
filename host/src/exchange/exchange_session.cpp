#include "exchange/exchange_session.hpp"

#include "exchange/message_route.hpp"
#include "quillmarsh/common/base64.hpp"
#include "quillmarsh/exchange/host_messages.hpp"
#include "quillmarsh/json/record.hpp"

namespace quillmarsh::host::exchange {
namespace ex = quillmarsh::exchange;
namespace rq = quillmarsh::exchange::request;
namespace {

json::Value empty_result() { return json::Value(json::Object{}); }

// Which held state a failed first-protocol request abandons.
enum class Abandons { Nothing, ImageUpload, ImageSnapshot, FileUpload };

Abandons abandoned_by(const ex::Request& request) {
    switch (request.index()) {
        case 3: case 4: case 5: return Abandons::ImageUpload;
        case 6: case 7: case 8: return Abandons::ImageSnapshot;
        case 9: case 10: case 11: return Abandons::FileUpload;
        default: return Abandons::Nothing;
    }
}

}  // namespace

void ExchangeSession::handle_open() { outbox_.push_back(ex::greeting_text()); }

bool ExchangeSession::holds_anything() const {
    return image_upload_ || image_snapshot_ || file_upload_held_ || upload_ || batch_;
}

bool ExchangeSession::busy() const { return image_upload_ || file_upload_held_ || upload_ || batch_; }

std::optional<Instant> ExchangeSession::poll_timeout() const {
    if (!holds_anything()) return std::nullopt;
    return last_message_ + kIdleDrop;
}

void ExchangeSession::handle_timeout(Instant now) {
    if (!holds_anything() || now < last_message_ + kIdleDrop) return;
    drop_held();
}

void ExchangeSession::drop_held() {
    image_upload_.reset();
    image_snapshot_.reset();
    file_upload_held_ = false;
    upload_.reset();
    batch_.reset();
}

std::optional<std::string> ExchangeSession::poll_transmit() {
    if (outbox_.empty()) return std::nullopt;
    std::string next = std::move(outbox_.front());
    outbox_.pop_front();
    return next;
}

void ExchangeSession::reply(std::uint64_t id, Result<json::Value> outcome) {
    outbox_.push_back(outcome ? ex::reply_ok_text(id, std::move(*outcome))
                              : ex::reply_error_text(id, outcome.error().message()));
}

std::vector<Work> ExchangeSession::handle_text(std::string_view text, Instant now) {
    last_message_ = now;
    TextRoute route = route_text_message(text);
    std::vector<Work> work;
    if (route.forget) {
        if (upload_ && upload_->transfer == *route.forget) upload_.reset();
        work.push_back(ForgetTransfer{*route.forget});
    }
    switch (route.kind) {
        case RouteKind::EndChannel: ended_ = true; break;
        case RouteKind::Ignored:
        case RouteKind::Refusal:
        case RouteKind::CancelOnly: break;
        case RouteKind::Ack: work.push_back(Acknowledgement{route.ack_transfer, route.ack_offset}); break;
        case RouteKind::SecondProtocol:
            if (holds_first_protocol_upload()) {
                reply(route.id, fail("Wait for the current transfer to finish."));
            } else {
                work.push_back(SecondProtocolWork{route.id, std::move(route.message)});
            }
            break;
        case RouteKind::FirstProtocol:
            if (auto more = first_protocol(route.id, route.transfer_flag, route.message)) work.push_back(std::move(*more));
            break;
    }
    return work;
}

std::optional<Work> ExchangeSession::first_protocol(std::uint64_t id, bool transfer_flag, const json::Value& message) {
    auto read = json::from_value<ex::Request>(message);
    if (!read) {
        reply(id, std::unexpected(read.error()));
        return std::nullopt;
    }
    const ex::Request& request = *read;
    Result<json::Value> outcome = empty_result();
    if (const auto* start = std::get_if<rq::ClipboardImageStart>(&request)) {
        if (busy()) {
            outcome = fail("A transfer is already active");
        } else if (auto opened = ImageUpload::open(start->size)) {
            image_upload_ = std::move(*opened);
        } else {
            outcome = std::unexpected(opened.error());
        }
    } else if (const auto* chunk = std::get_if<rq::ClipboardImageChunk>(&request)) {
        if (!image_upload_) {
            outcome = fail("No active image");
        } else if (auto bytes = base64::decode(chunk->data); !bytes) {
            outcome = std::unexpected(bytes.error());
        } else if (auto appended = image_upload_->append(chunk->offset, *bytes); !appended) {
            outcome = std::unexpected(appended.error());
        }
    } else if (const auto* image_read = std::get_if<rq::ClipboardImageRead>(&request)) {
        if (!image_snapshot_) {
            outcome = fail("No clipboard image snapshot");
        } else if (auto bytes = image_snapshot_->read(image_read->offset); !bytes) {
            outcome = std::unexpected(bytes.error());
        } else {
            json::Value result;
            result.set("data", base64::encode(*bytes));
            outcome = std::move(result);
        }
    } else if (std::holds_alternative<rq::ClipboardImageRelease>(request)) {
        image_snapshot_.reset();
    } else {
        FirstProtocolWork work{.id = id, .request = request, .transfer_flag = transfer_flag};
        if (std::holds_alternative<rq::ClipboardImageEnd>(request)) {
            if (!image_upload_) {
                reply(id, fail("No active image"));
                return std::nullopt;
            }
            work.image_upload = std::move(image_upload_);
            image_upload_.reset();
        } else if (std::holds_alternative<rq::ClipboardContent>(request)) {
            image_snapshot_.reset();
        } else if (std::holds_alternative<rq::Cancel>(request)) {
            image_upload_.reset();
            image_snapshot_.reset();
            if (!transfer_flag) {
                upload_.reset();
                batch_.reset();
            }
        }
        return work;
    }
    complete(FirstProtocolWork{.id = id, .request = request}, std::move(outcome));
    return std::nullopt;
}

void ExchangeSession::complete(const FirstProtocolWork& work, Result<json::Value> outcome) {
    if (std::holds_alternative<rq::Cancel>(work.request)) file_upload_held_ = false;
    if (!outcome) {
        switch (abandoned_by(work.request)) {
            case Abandons::ImageUpload: image_upload_.reset(); break;
            case Abandons::ImageSnapshot: image_snapshot_.reset(); break;
            case Abandons::FileUpload: file_upload_held_ = false; break;
            case Abandons::Nothing: break;
        }
    }
    reply(work.id, std::move(outcome));
}

void ExchangeSession::complete(const SecondProtocolWork& work, Result<json::Value> outcome) {
    reply(work.id, std::move(outcome));
}

std::optional<FrameAccepted> ExchangeSession::handle_binary(std::span<const std::uint8_t> message, Instant now) {
    last_message_ = now;
    FrameCheck check = check_upload_frame(upload_ ? &*upload_ : nullptr, message);
    if (auto* accepted = std::get_if<FrameAccepted>(&check)) return *accepted;
    const auto& refused = std::get<FrameRefused>(check);
    if (refused.ends_upload) upload_.reset();
    outbox_.push_back(ex::host_cancel_text(refused.transfer, refused.error));
    return std::nullopt;
}

void ExchangeSession::frame_written(Result<void> written, std::uint64_t length) {
    if (!upload_) return;
    if (!written) {
        const std::uint32_t transfer = upload_->transfer;
        upload_.reset();
        outbox_.push_back(ex::host_cancel_text(transfer, written.error().message()));
        return;
    }
    if (const auto ack = note_frame_written(*upload_, length)) outbox_.push_back(ex::ack_text(upload_->transfer, *ack));
}

}  // namespace quillmarsh::host::exchange
