// Messages and frames of both exchange protocols, as a viewer could send them, into the host's
// channel state: its answers must always be JSON objects, and the state must hold together.
// Input: records of one kind byte, then for text and frames a two-byte length and that many bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/exchange_session.hpp"
#include "exchange_v2/request_checks.hpp"
#include "quillmarsh/json/parse.hpp"

namespace {

using namespace quillmarsh;
namespace exchange = quillmarsh::host::exchange;
namespace exchange_v2 = quillmarsh::host::exchange_v2;

struct Driver {
    exchange::ExchangeSession session;
    exchange_v2::TransferCounter transfers;
    quillmarsh::Instant now{};
    bool services_fail = false;

    Result<json::Value> second_protocol(const json::Value& message) {
        const json::Value* op = message.find("op");
        const std::string tag = op != nullptr && op->as_string() != nullptr ? *op->as_string() : "";
        auto& upload = session.upload();
        auto& batch = session.batch();
        if (tag == "send-start") {
            auto start = exchange_v2::check_send_start(upload.has_value(), batch ? &*batch : nullptr, message);
            if (!start) return std::unexpected(start.error());
            if (services_fail) return fail("This file name is not supported.");
            auto id = transfers.allocate();
            if (!id) return std::unexpected(id.error());
            if (!batch) batch = exchange_v2::FileBatch{.id = start->batch};
            ++batch->started;
            batch->total += start->size;
            upload = exchange::UploadCursor{.transfer = *id, .size = start->size};
            json::Value result;
            result.set("transfer", *id);
            return result;
        }
        if (tag == "send-end") {
            auto id = exchange_v2::check_send_end_transfer(upload ? std::optional(upload->transfer) : std::nullopt, message);
            if (!id) return std::unexpected(id.error());
            const exchange::UploadCursor taken = *upload;
            upload.reset();
            const json::Value* digest = message.find("sha256");
            if (digest == nullptr || digest->as_string() == nullptr) return fail("The file checksum is missing.");
            auto checked = exchange_v2::check_send_end_digest(taken.written, taken.size, "", message);
            if (!checked) return std::unexpected(checked.error());
            return json::Value(json::Object{});
        }
        if (tag == "batch-end") {
            auto ended = exchange_v2::check_batch_end(upload.has_value(), batch ? &*batch : nullptr, message);
            if (!ended) return std::unexpected(ended.error());
            batch.reset();
            return json::Value(json::Object{});
        }
        if (tag == "pull") {
            auto index = exchange_v2::check_pull(false, message);
            if (!index) return std::unexpected(index.error());
            return fail("That copied file is no longer available.");
        }
        return fail("Clipboard unavailable");
    }

    void handle(exchange::Work& work) {
        if (auto* first = std::get_if<exchange::FirstProtocolWork>(&work)) {
            Result<json::Value> outcome = json::Value(json::Object{});
            if (services_fail) outcome = fail("Clipboard timed out");
            session.complete(*first, std::move(outcome));
        } else if (auto* second = std::get_if<exchange::SecondProtocolWork>(&work)) {
            session.complete(*second, second_protocol(second->message));
        }
    }

    void drain() {
        while (auto text = session.poll_transmit()) {
            auto parsed = json::parse(*text);
            if (!parsed || parsed->as_object() == nullptr) std::abort();  // the host only ever sends objects
        }
        if (auto due = session.poll_timeout(); due && *due <= now) session.handle_timeout(now);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Driver driver;
    driver.session.handle_open();
    driver.drain();
    std::size_t at = 0;
    while (at < size && !driver.session.ended()) {
        const std::uint8_t kind = data[at++] % 4;
        if (kind == 2) {
            driver.now += std::chrono::seconds(at < size ? data[at++] : 1);
        } else if (kind == 3) {
            driver.services_fail = !driver.services_fail;
        } else {
            std::size_t length = 0;
            if (at + 2 <= size) length = data[at] | (static_cast<std::size_t>(data[at + 1]) << 8);
            at = std::min(at + 2, size);
            length = std::min(length, size - at);
            const std::span<const std::uint8_t> bytes(data + at, length);
            at += length;
            if (kind == 0) {
                const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
                auto work = driver.session.handle_text(text, driver.now);
                for (auto& each : work) driver.handle(each);
            } else if (auto accepted = driver.session.handle_binary(bytes, driver.now)) {
                Result<void> written;
                if (driver.services_fail) written = fail("No space left on device");
                driver.session.frame_written(std::move(written), accepted->payload.size());
            }
        }
        driver.drain();
    }
    return 0;
}
